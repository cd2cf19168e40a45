"""The real program against the demo server, for the checks that drive it from outside: the
server's log lines as they come, the program in folders of its own."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'bench'))
from demo import DemoServer, program_environment  # noqa: E402


class DemoProgram:
    def __init__(self, build, **environment):
        self.folder = tempfile.mkdtemp()
        os.chmod(self.folder, 0o700)
        self.server = DemoServer(build, self.folder)
        env = program_environment(self.server.host)
        for name in ['XDG_RUNTIME_DIR', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DATA_HOME']:
            env[name] = self.folder
        env.update(environment)
        self.program = subprocess.Popen([f'{build}/src/app/kefan'], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_line(self, predicate, seconds):
        """Whether a log line the predicate takes came within the time."""
        return self.server.wait_line(predicate, seconds) is not None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.program.kill()
        self.program.wait()
        self.server.close()
