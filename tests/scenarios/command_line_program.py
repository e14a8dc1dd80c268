#!/usr/bin/env python3
"""The real program's answers that need no window: --help and --version on
standard output with exit code 0, and a mistake on the command line told on
standard error (one line naming it, then the usage) with exit code 2. They
run with no display at all (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM),
as over ssh: had the program tried to open its window, it would have failed.

Usage: command_line_program.py [--wine EMULATOR...] PROGRAM
"""
import os
import subprocess
import sys


def run(command, arguments):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    done = subprocess.run(command + arguments, env=env, capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def main():
    args = sys.argv[1:]
    # Under Wine, the program's own messages may come with Wine's on stderr.
    wine = args[0] == "--wine"
    command = args[1:] if wine else args
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    for arguments, start in ((["--help"], "Usage: quorvil [OPTION]..."),
                             (["-h", "file"], "Usage: quorvil [OPTION]..."),
                             (["--version"], "Quorvil 1.0\n"),
                             (["some file", "--version", "--bogus"], "Quorvil 1.0\n")):
        code, out, err = run(command, arguments)
        check(code == 0, f"{arguments}: exit code {code}, not 0 (stderr: {err!r})")
        check(out.startswith(start), f"{arguments}: stdout {out!r}")
        check(err.strip() == "" or wine, f"{arguments}: stderr {err!r}")

    for arguments, named in ((["--bogus"], "unrecognized option '--bogus'"),
                             (["-x", "file"], "invalid option -- 'x'"),
                             (["-a", "md5", "file"], "invalid algorithm 'md5'"),
                             (["--algorithm"], "option '--algorithm' requires an argument"),
                             (["-c", "A", "-c", "B"], "only one checksum list"),
                             (["--help=yes"], "option '--help' doesn't allow an argument"),
                             # A name beyond ASCII comes back whole: on Windows from the UTF-16
                             # command line, on Linux as the bytes it was given.
                             (["-a", "sha256\u00e9\u4e2d"], "invalid algorithm 'sha256\u00e9\u4e2d'")):
        code, out, err = run(command, arguments)
        check(code == 2, f"{arguments}: exit code {code}, not 2")
        check(out == "", f"{arguments}: stdout {out!r}")
        lines = [line for line in err.splitlines() if line.startswith("quorvil") or line.startswith("Usage")
                 or line.startswith("Try")]
        check(len(lines) == 3 and lines[0].startswith("quorvil: ") and named in lines[0],
              f"{arguments}: stderr {err!r}")
        check(len(lines) == 3 and lines[1].startswith("Usage: quorvil "), f"{arguments}: stderr {err!r}")

    if not wine:
        # Linux: any bytes, also those that are not UTF-8 (a name from a Latin-1 locale).
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        done = subprocess.run(command + [b"--check=a", b"caf\xe9"], env=env, capture_output=True, timeout=60)
        check(done.returncode == 2 and b"'caf\xe9' cannot be queued" in done.stderr,
              f"a name that is not UTF-8: {done.returncode}, {done.stderr!r}")

    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("All command-line answers as expected.")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
