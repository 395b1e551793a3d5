"""Checks test_launcher, through which every Windows test program runs: its exit code
must be the program's own, or no test result means anything.

    check_test_launcher.py <wine loader> <test_launcher.exe>

The last case gives a program a Unix side that takes two seconds to exit, as the GL
driver's exit handlers can on a loaded machine; the wineserver kills such a process
(SIGKILL) half a second after the program ended, and the launcher must still answer
with the program's exit code. That case needs a host loader that honours LD_PRELOAD
(the 64-bit Wine; the emulated 32-bit one runs inside QEMU) and says so otherwise.
"""
import os
import shutil
import subprocess
import sys
import tempfile

SLOW_EXIT = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>
/* Slows down the exit of the process whose program (first argument) is cmd.exe. */
__attribute__((destructor)) static void slow_exit(void) {
  char first[4096] = {0};
  FILE *f = fopen("/proc/self/cmdline", "rb");
  if (!f) return;
  fread(first, 1, sizeof first - 1, f);
  fclose(f);
  size_t n = strlen(first);
  if (n < 7 || strcasecmp(first + n - 7, "cmd.exe")) return;
  const char *mark = getenv("SLOW_EXIT_MARK");
  FILE *m = mark ? fopen(mark, "w") : NULL;
  if (m) fclose(m);
  usleep(2000000);
}
"""


def main():
    loader, launcher = sys.argv[1:3]
    failures = []

    def run(args, env=None):
        done = subprocess.run([loader, launcher, *args], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, env=env, timeout=120)
        return done.returncode, done.stderr

    def expect(what, args, code, message=None, env=None):
        got, err = run(args, env)
        ok = got == code and (message is None or message in err)
        print(f"{'ok' if ok else 'FAILED'}: {what}: exit {got} (expected {code})")
        if not ok:
            failures.append(what)
            sys.stdout.write(err)

    for code in (0, 1, 5, 255):
        expect(f"exit code {code} passed on", ["cmd.exe", "/c", f"exit {code}"], code)
    expect("a program that cannot start", ["no-such-program.exe"], 2, "could not start")
    expect("no program given", [], 2, "usage")

    if os.path.basename(loader) == "wine64":
        compiler = shutil.which("cc") or shutil.which("gcc")
        if not compiler:
            failures.append("no C compiler for the slow-exit case")
        else:
            with tempfile.TemporaryDirectory() as folder:
                source = os.path.join(folder, "slow_exit.c")
                library = os.path.join(folder, "slow_exit.so")
                with open(source, "w") as out:
                    out.write(SLOW_EXIT)
                subprocess.run([compiler, "-shared", "-fPIC", "-o", library, source], check=True)
                mark = os.path.join(folder, "slowed")
                env = dict(os.environ, LD_PRELOAD=library, SLOW_EXIT_MARK=mark)
                expect("exit code of a program whose Unix side exits slowly",
                       ["cmd.exe", "/c", "exit 5"], 5, env=env)
                if not os.path.exists(mark):
                    failures.append("the slow exit did not happen")
                    print("FAILED: the program's Unix side was not slowed down")
    else:
        print(f"not run: the slow-exit case needs the host's 64-bit Wine, not {loader}")

    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
