#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/testrun.h"

int main(int argc, char** argv) {
    // Keeps the real per-user settings and data out of the tests' reach.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return hoister::testing::runalltests();
}
