#!/usr/bin/env python3
"""Drives the bash completion in a real interactive bash on a pseudo-terminal:
readline splits the words (COMP_WORDBREAKS), calls the completion function,
lists the matches and edits the line. After each Tab a key bound to a shell
function prints the edited line. bash-completion is loaded first when it is
installed, as in a user's shell.
Usage: bash_readline_test.py <completions/orvik.bash>"""
import os
import pty
import re
import select
import sys
import tempfile
import time

completion = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
for name in ("netrc", "cert.pem"):
    open(os.path.join(work, name), "w").close()

pid, fd = pty.fork()
if pid == 0:
    os.chdir(work)
    os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"],
               {"TERM": "dumb", "INPUTRC": "/dev/null", "HOME": work, "PATH": os.environ["PATH"]})


pending = b""


def read_until(marker, timeout=10):
    """The output up to and including `marker`; what follows stays pending."""
    global pending
    end = time.monotonic() + timeout
    while marker not in pending:
        ready, _, _ = select.select([fd], [], [], max(0, end - time.monotonic()))
        if not ready:
            sys.exit(f"timed out waiting for {marker!r}; got {pending!r}")
        pending += os.read(fd, 4096)
    cut = pending.index(marker) + len(marker)
    data, pending = pending[:cut], pending[cut:]
    return data.decode("utf-8", "replace")


setup = [
    "bind 'set show-all-if-ambiguous on'", "bind 'set completion-query-items 10000'",
    "bind 'set page-completions off'", "bind 'set completion-display-width 0'",
    "bind 'set enable-bracketed-paste off'",
    # The markers are split where they are typed, so that the echo of the
    # typed line is never taken for them.
    "bind -x '\"\\C-t\": printf \"<li\"\"ne>%s</li\"\"ne>\\n\" \"$READLINE_LINE\"'",
    "[ -f /usr/share/bash-completion/bash_completion ] && . /usr/share/bash-completion/bash_completion",
    f". '{completion}'", "PS1='<pro''mpt>'", "echo ready''now",
]
os.write(fd, ("; ".join(setup) + "\n").encode())
read_until(b"readynow")
read_until(b"<prompt>")

failures = 0


def expect(line, after, listed=()):
    """Tab after `line` leaves the line `after` and lists `listed`."""
    global failures
    os.write(fd, (line + "\t\x14").encode())
    out = read_until(b"</line>")
    os.write(fd, b"\x15")  # clear the line for the next case
    edited = re.search(r"<line>(.*)</line>", out).group(1)
    lines = out.replace("\r", "").split("\n")[1:]  # the first is the typed line
    shown = sorted(l.strip() for l in lines if l.strip() and not l.startswith("<prompt>") and "<line>" not in l)
    if edited != after or shown != sorted(listed):
        print(f"FAIL: {line!r}: line {edited!r}, listed {shown}; want {after!r}, {sorted(listed)}")
        failures += 1


options = ["as-file-configuration", "authenticate-on-connect", "browse", "cert-create", "cert-password",
           "client-certificate", "client-key", "debug", "file-configuration", "format",
           "from-file-configuration", "h", "help", "legal", "netrc", "server-certificate", "sun-trigger",
           "to-file-configuration", "u", "url", "v", "verbose", "version"]
expect("orvik -", "orvik -", ["-" + o for o in options])
expect("orvik --ver", "orvik --ver", ["--verbose", "--version"])
expect("orvik -form", "orvik -format ")
expect("orvik -format ", "orvik -format ", ["plist", "json"])
expect("orvik -url ", "orvik -url ", ["zun://", "dnssd://"])
expect("orvik -url z", "orvik -url zun://")
expect("orvik -url zun:", "orvik -url zun://")
expect("orvik -url dnssd:", "orvik -url dnssd://")
expect("orvik --url zun:/", "orvik --url zun://")
expect("orvik -netrc ", "orvik -netrc ", ["netrc", "cert.pem"])
expect("orvik -netrc n", "orvik -netrc netrc ")
expect("orvik build.version -", "orvik build.version -")
expect("orvik build.version en:", "orvik build.version en:", ["date=", "real=", "string=", "boolean=", "integer="])
expect("orvik build.version en:b", "orvik build.version en:boolean=")

os.write(fd, b"exit\n")
os.waitpid(pid, 0)
if failures == 0:
    print("all bash completions as expected")
sys.exit(1 if failures else 0)
