#!/usr/bin/env python3
"""Runs every example of the README (the sh blocks of "## Examples") and of the
manual page (the blocks of "# EXAMPLES") against the development daemon, and
checks that each exits with status 0 and that what it prints (or the file it
writes) parses as what it should be.

The examples use the default socket (/var/tmp/halvane/zund), a host name
(scheduler.local, daemon.example), /tmp and ~/.netrc. So the test runs in a
private network and mount namespace (unshare; as root, or through a user
namespace otherwise): the loopback interface up, fresh tmpfs file systems on
/tmp and /var/tmp, and a private copy of /etc/hosts. The first block of the
README's examples, which says how to start the daemon, is run too: its
daemon command line starts the daemon, and its line adding the host name
writes to the private /etc/hosts.

Usage: doc_examples_test.py <README.md> <orvik.1.scd> <orvik> <zund-dev>
Exit status 77 (skipped) where no namespace can be made."""
import json
import os
import plistlib
import re
import shlex
import shutil
import subprocess
import sys
import time

SKIP = 77
# Examples that cannot run here, and why.
CANNOT_RUN = {
    "-browse": "browses the local network for 30 seconds (tests/net/mdns_netns browses with a real announcer)",
    "dnssd://": "needs a daemon announced by DNS-SD, which the development daemon is not "
                "(tests/net/mdns_netns resolves one announced by python3-zeroconf)",
    "cmake --build": "builds the development daemon; the test is given the built one",
}


def blocks(text, start, stop, fence):
    """The fenced blocks between the headings `start` and `stop`."""
    section = text[text.index(start):]
    end = section.find(stop, len(start))
    section = section if end < 0 else section[:end]
    return re.findall(r"^" + re.escape(fence) + r"\n(.*?)^```", section, re.S | re.M)


def commands(block):
    return [line.strip() for line in block.splitlines() if line.strip() and not line.lstrip().startswith("#")]


def enter_namespace():
    """Runs this script again inside a private network and mount namespace."""
    flags = ["--net", "--mount"] if os.geteuid() == 0 else ["--map-root-user", "--net", "--mount"]
    unshare = shutil.which("unshare")
    if not unshare or subprocess.run([unshare, *flags, "true"], capture_output=True).returncode != 0:
        print("cannot make a private network and mount namespace here: skipped")
        sys.exit(SKIP)
    env = dict(os.environ, ORVIK_DOC_EXAMPLES_INSIDE="1")
    sys.exit(subprocess.run([unshare, *flags, sys.executable, *sys.argv], env=env).returncode)


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, **kwargs)


def prepare(orvik, zund_dev):
    """The private file systems, host table and home; returns the environment."""
    # The programs are copied first: a build folder below /tmp disappears
    # under the new file systems.
    stage = "/mnt"
    run(["mount", "-t", "tmpfs", "orvik-doc-stage", stage])
    os.makedirs(f"{stage}/bin")
    shutil.copy(orvik, f"{stage}/bin/orvik")
    shutil.copy(zund_dev, f"{stage}/zund-dev")
    for path in ("/tmp", "/var/tmp"):
        run(["mount", "-t", "tmpfs", "orvik-doc", path])
    with open(f"{stage}/hosts", "w") as hosts:
        hosts.write("127.0.0.1 localhost daemon.example\n")
    run(["mount", "--bind", f"{stage}/hosts", "/etc/hosts"])
    run(["ip", "link", "set", "lo", "up"])
    home = "/tmp/home"
    os.makedirs(home)
    # The entry the README's netrc example shows in its comment.
    with open(f"{home}/.netrc", "w") as netrc:
        netrc.write("machine scheduler.local:4000 login alice password s3cret\n")
    os.chmod(f"{home}/.netrc", 0o600)
    os.makedirs("/tmp/work")
    return dict(os.environ, HOME=home, PATH=f"{stage}/bin:" + os.environ["PATH"]), stage


def start_daemon(line, stage, env):
    """The README's daemon command line, with the built daemon."""
    argv = shlex.split(line.rstrip("&").strip())
    assert argv[0] == "build/tools/zund-dev", line
    daemon = subprocess.Popen([f"{stage}/zund-dev", *argv[1:]], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists("/var/tmp/halvane/zund"):
            return daemon
        time.sleep(0.05)
    daemon.kill()
    sys.exit("the development daemon did not start: " + line)


def check_output(command, out):
    """What the example printed, or the file it wrote, parses as it should."""
    if command.startswith("openssl pkcs12"):
        with open("/tmp/work/identity.pem") as pem:
            text = pem.read()
        assert "BEGIN PRIVATE KEY" in text and "BEGIN CERTIFICATE" in text, text
        return "key and certificate"
    if "-cert-create" in command:
        assert os.path.getsize("/tmp/work/identity.p12") > 1000
        return "PKCS#12 file (opened by the next example)"
    if "-to-file-configuration" in command:
        path = "/tmp/work/" + shlex.split(command)[2]
        with open(path, "rb") as written:
            return "request list " + repr(plistlib.load(written))
    if command.startswith("echo") and ">" in command:
        return "file written"
    if "-sun-trigger" in command or "-format json" in command:
        return "JSON " + json.dumps(json.loads(out))
    return "plist " + repr(plistlib.loads(out.encode()))


def main():
    readme_path, manpage_path, orvik, zund_dev = sys.argv[1:5]
    if os.environ.get("ORVIK_DOC_EXAMPLES_INSIDE") != "1":
        enter_namespace()
    with open(readme_path) as f:
        readme = blocks(f.read(), "## Examples", "\n## ", "```sh")
    with open(manpage_path) as f:
        manpage = blocks(f.read(), "# EXAMPLES", "\n# ", "```")
    assert len(readme) >= 2 and manpage, "no examples found"
    env, stage = prepare(os.path.abspath(orvik), os.path.abspath(zund_dev))

    failures = 0
    daemon = None
    ran = []
    try:
        setup = commands(readme[0])
        for line in setup:
            reason = next((why for key, why in CANNOT_RUN.items() if key in line), None)
            if reason:
                print(f"not run: {line}\n    ({reason})")
            elif "zund-dev" in line:
                daemon = start_daemon(line, stage, env)
                print(f"started: {line}")
            else:
                subprocess.run(["sh", "-ec", line], env=env, check=True)
                print(f"setup:   {line}")
        assert daemon, "the README does not say how to start the development daemon"
        for source, block_list in (("README", readme[1:]), ("orvik.1", manpage)):
            for block in block_list:
                for command in commands(block):
                    reason = next((why for key, why in CANNOT_RUN.items() if key in command), None)
                    if reason:
                        print(f"not run: [{source}] {command}\n    ({reason})")
                        continue
                    result = subprocess.run(["sh", "-c", command], cwd="/tmp/work", env=env,
                                            capture_output=True, text=True, timeout=60)
                    try:
                        if result.returncode != 0:
                            raise AssertionError(f"exit status {result.returncode}: {result.stderr.strip()}")
                        parsed = check_output(command, result.stdout)
                        ran.append(f"[{source}] {command}")
                        print(f"ok:      [{source}] {command}\n    -> {parsed[:160]}")
                    except Exception as failure:  # one report per example, then the next
                        failures += 1
                        print(f"FAIL:    [{source}] {command}\n    {failure}\n    output: {result.stdout[:300]!r}")
    finally:
        if daemon:
            daemon.terminate()
            daemon.wait(timeout=10)
    print(f"{len(ran)} examples ran, {failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
