// Fixtures shared by the test executables live beside this file.
