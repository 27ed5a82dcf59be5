"""What the page's browser tests share: the page served on 127.0.0.1, a Node.js driver that runs
Debian's chromium through it, and the checks it prints.

A test adds the browser's options to its command line (add_browser_options), makes sure the
tools are there (need_browser: a missing page or tool fails the test, so that a run without
them cannot pass for one with them) and runs its driver (run_driver), which writes result.json into the test's directory.
"""
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))


def missing(why):
    print("FAIL " + why)
    sys.exit(1)


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.failures.append(what)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


Quiet.extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                            **{".wasm": "application/wasm", ".mjs": "text/javascript"})


def serve(site):
    handler = functools.partial(Quiet, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def add_browser_options(ap):
    ap.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    ap.add_argument("--node", default=shutil.which("node") or "/usr/bin/node")


def need_browser(a, built):
    """Fails unless a.site holds the file built (one the page's build writes last) and
    chromium, Node.js and puppeteer-core are there."""
    if not os.path.isfile(os.path.join(a.site, built)):
        missing("no page built in %s (scripts/web builds it)" % a.site)
    if not os.access(a.chromium, os.X_OK):
        missing("no chromium (scripts/web installs it)")
    if not os.access(a.node, os.X_OK):
        missing("no Node.js")
    if not os.path.isdir(os.path.join(HERE, "node_modules", "puppeteer-core")):
        missing("no puppeteer-core in tests/web/node_modules (scripts/web runs npm ci)")


def run_driver(a, driver, tmp, timeout):
    """Runs driver (a script beside this one) on the page served over HTTP and from file://,
    with tmp for its cases and results: (the page's URL, result.json's contents), or None when
    the browser run failed, said on standard output."""
    server = serve(a.site)
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    file_url = "file://" + os.path.join(os.path.abspath(a.site), "index.html")
    try:
        run = subprocess.run([a.node, os.path.join(HERE, driver), url, file_url, tmp, a.chromium],
                             timeout=timeout, capture_output=True, text=True)
    finally:
        server.shutdown()
    sys.stderr.write(run.stderr)
    if run.returncode != 0:
        print("FAIL the browser run: status %d" % run.returncode)
        return None
    with open(os.path.join(tmp, "result.json")) as f:
        return url, json.load(f)
