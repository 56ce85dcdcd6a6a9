#!/usr/bin/python3
"""Runs the tests of a ctest label as an ordinary user, for a CI that runs as root.

  asuser.py BUILD USER LABEL

Some tests act otherwise for the superuser (a directory that cannot be read, a file that cannot be
deleted) and skip or take another branch as root. ctest itself stays root here, since it writes
below BUILD; each test program of the label runs as USER, with the environment and the working
directory ctest would give it, HOME set to USER's own. Exit status 0 when every program passed.
"""

import json
import os
import pwd
import subprocess
import sys
import time

SKIPPED = 77  # the test mains' exit status when a test skipped and none failed


def testsof(build, label):
    listing = subprocess.run(["ctest", "--test-dir", build, "-L", label, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        yield test["name"], test["command"], properties


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, user, label = argv
    account = pwd.getpwnam(user)
    failed = []
    ran = 0
    for name, command, properties in testsof(build, label):
        environment = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": account.pw_dir,
            "USER": user,
            "LOGNAME": user,
            "LANG": os.environ.get("LANG", "C.UTF-8"),
        }
        for setting in properties.get("ENVIRONMENT", []):
            key, _, value = setting.partition("=")
            environment[key] = value
        started = time.monotonic()
        result = subprocess.run(
            ["setpriv", "--reuid=%d" % account.pw_uid, "--regid=%d" % account.pw_gid,
             "--init-groups", "--"] + command,
            cwd=properties.get("WORKING_DIRECTORY") or os.path.dirname(command[0]),
            env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
            timeout=properties.get("TIMEOUT", 600))
        ran += 1
        seconds = time.monotonic() - started
        if result.returncode in (0, SKIPPED):
            outcome = "Passed" if result.returncode == 0 else "Skipped"
            print("as %s: %-28s %s  %.1f s" % (user, name, outcome, seconds))
            for line in result.stdout.splitlines():
                if line.startswith("[  SKIPPED ]") and line.endswith(")"):
                    print("  " + line)
        else:
            failed.append(name)
            print("as %s: %-28s Failed (exit %d)  %.1f s" % (user, name, result.returncode,
                                                            seconds))
            sys.stdout.write(result.stdout[-20000:])
            sys.stdout.write(result.stderr[-20000:])
    if ran == 0:
        print("no test has the label %s" % label, file=sys.stderr)
        return 1
    print("as %s: %d test programs, %d failed" % (user, ran, len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
