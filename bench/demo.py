"""The demo server and the program's environment against it: what every benchmark and every
check that drives the real program starts with."""
import os
import queue
import subprocess
import threading
import time


def program_environment(host):
    """os.environ with every server the program asks pointing at the demo server at host."""
    env = dict(os.environ)
    for name in ['CONFIG_SERVER_HOST', 'PARSING_SERVICE_HOST', 'PORTAL_HOST', 'BT_SEARCH_HOST',
                 'PICTURE_HOST', 'MAKER_WEB_HOST']:
        env['KEFAN_' + name] = host
    # The engine refuses to run as root with its sandbox on.
    if os.geteuid() == 0:
        env['QTWEBENGINE_DISABLE_SANDBOX'] = '1'
    return env


class DemoServer:
    """The demo server on a free loopback port, logging; its log lines are read as they come,
    each with the time it arrived ("  plays LINK" for every player request)."""

    def __init__(self, build, data):
        self.process = subprocess.Popen(
            [f'{build}/tools/kefan-demo-server', '--port', '0', '--log', '--data', data],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.host = '127.0.0.1:' + self.process.stdout.readline().decode().strip()
        self._lines = queue.Queue()
        threading.Thread(target=self._read_log, daemon=True).start()

    def _read_log(self):
        for raw in self.process.stderr:
            self._lines.put((time.monotonic(), raw.decode(errors='replace').strip()))

    def wait_line(self, predicate, seconds):
        """When the first line not yet waited over that the predicate takes arrived; None when
        none came within the time."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            try:
                at, line = self._lines.get(timeout=left)
            except queue.Empty:
                return None
            if predicate(line):
                return at

    def forget(self):
        """Passes over the lines logged so far."""
        while not self._lines.empty():
            self._lines.get_nowait()

    def close(self):
        self.process.kill()
        self.process.wait()
