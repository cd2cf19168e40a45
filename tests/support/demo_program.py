"""The real program against the demo server, for the checks that drive it from outside: the
server's log lines as they come, the program in folders of its own."""
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'bench'))
from demo import program_environment  # noqa: E402


class DemoProgram:
    def __init__(self, build, **environment):
        self.folder = tempfile.mkdtemp()
        os.chmod(self.folder, 0o700)
        self.server = subprocess.Popen(
            [f'{build}/tools/kefan-demo-server', '--port', '0', '--log', '--data', self.folder],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        host = '127.0.0.1:' + self.server.stdout.readline().decode().strip()
        self._lines = queue.Queue()
        threading.Thread(target=self._read_log, daemon=True).start()
        env = program_environment(host)
        for name in ['XDG_RUNTIME_DIR', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DATA_HOME']:
            env[name] = self.folder
        env.update(environment)
        self.program = subprocess.Popen([f'{build}/src/app/kefan'], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _read_log(self):
        for raw in self.server.stderr:
            self._lines.put(raw.decode(errors='replace').strip())

    def wait_line(self, predicate, seconds):
        """The first log line from now on that the predicate takes; None after the time."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self._lines.get(timeout=left)
            except queue.Empty:
                return None
            if predicate(line):
                return line

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.program.kill()
        self.program.wait()
        self.server.kill()
        self.server.wait()
