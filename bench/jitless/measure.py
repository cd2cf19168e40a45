"""The cost of the engine's JavaScript without its compilers (--js-flags=--jitless) in a pane
of the program: an hls.js player of a 1080p H.264 stream and the load of a heavy page, with and
without the flag in alternated rounds.

Per round and mode, two starts of the pane:
- the player: CPU of the whole process tree (the program and every engine process, from
  /proc/PID/stat) over a window of wall-clock time once playback has settled, the frames the
  video dropped and rendered in it (getVideoPlaybackQuality()), and how far the video moved
  (media seconds per wall second: 1.00 is real time) and how often it waited for data;
- the heavy page, loaded several times in a row: the time from navigation start to the laid
  out page, the time its inline script took, and the CPU time of the process tree from one
  load's report to the next (medians of the loads after the first, which compiles the library
  cold).
Other work on the machine stretches wall-clock times and can starve the player of both modes
alike; the CPU times (per second of video played, per load) hold better.
The pages report to the loopback server that serves them. Prints every round, then medians per
mode and their ratios."""
import json, os, queue, signal, statistics, subprocess, sys, threading, time
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from functools import partial

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from proctree import cpu_times  # noqa: E402

pane, root, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
window = int(os.environ.get('WINDOW', '40'))
loads = int(os.environ.get('LOADS', '6'))
reports = queue.Queue()


class Handler(SimpleHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        reports.put((time.monotonic(), json.loads(body)))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


class Server(ThreadingHTTPServer):
    def handle_error(self, request, address):
        pass  # a pane ended with a request under way


server = Server(('127.0.0.1', 0), partial(Handler, directory=root))
threading.Thread(target=server.serve_forever, daemon=True).start()
base = f'http://127.0.0.1:{server.server_address[1]}'


def cpu_seconds(pid):
    """User and system time of the process and all its descendants now alive."""
    return sum(cpu_times(pid).values())


def start(url, jitless):
    env = dict(os.environ)
    # Named either way, so the program's own choice does not decide.
    flags = [f for f in env.get('QTWEBENGINE_CHROMIUM_FLAGS', '').split()
             if not f.startswith('--js-flags')]
    flags.append('--js-flags=--jitless' if jitless else '--js-flags=--no-jitless')
    env['QTWEBENGINE_CHROMIUM_FLAGS'] = ' '.join(flags)
    return subprocess.Popen([pane, url], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=15)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    while not reports.empty():
        reports.get()


def expect(kind, limit):
    end = time.monotonic() + limit
    while True:
        left = end - time.monotonic()
        if left <= 0:
            raise TimeoutError(f'no {kind} report in {limit} s')
        at, report = reports.get(timeout=left)
        if report['kind'] == 'error' and report.get('fatal'):
            raise RuntimeError(f'player error: {report}')
        if report['kind'] == kind:
            return at, report


def play(jitless):
    process = start(f'{base}/player.html?window={window}', jitless)
    try:
        expect('start', 120)
        cpu0, t0 = cpu_seconds(process.pid), time.monotonic()
        _, end = expect('end', window + 60)
        cpu1, t1 = cpu_seconds(process.pid), time.monotonic()
    finally:
        stop(process)
    end['cpu'] = (cpu1 - cpu0) / (t1 - t0)  # cores busy on average
    end['cpu_per_media'] = (cpu1 - cpu0) / end['media']
    return end


def heavy(jitless):
    process = start(f'{base}/heavy.html?i=0&n={loads}', jitless)
    try:
        times, scripts, cpu, nodes, wasm = [], [], [], 0, ''
        for _ in range(loads):
            _, report = expect('heavy', 120)
            cpu.append(cpu_seconds(process.pid))
            times.append(report['ms'])
            scripts.append(report['scriptMs'])
            nodes, wasm = report['nodes'], report['wasm']
    finally:
        stop(process)
    per_load = [b - a for a, b in zip(cpu, cpu[1:])]
    return {'ms': statistics.median(times[1:]), 'first': times[0], 'nodes': nodes, 'wasm': wasm,
            'cpu': statistics.median(per_load), 'script': statistics.median(scripts[1:])}


modes = {False: 'jit', True: 'jitless'}
results = {False: [], True: []}
print(f'player window {window} s, heavy page {loads} loads per start, {rounds} rounds')
for r in range(rounds):
    order = (False, True) if r % 2 == 0 else (True, False)
    for jitless in order:
        p, h = play(jitless), heavy(jitless)
        results[jitless].append((p, h))
        print(f'round {r + 1} {modes[jitless]:8} player: cpu {p["cpu"] * 100:5.1f}% of a core, '
              f'{p["cpu_per_media"]:.2f} cpu s per video s, dropped {p["dropped"]}/{p["frames"]} '
              f'frames, {p["media"] / p["wall"]:.3f} video s per s, {p["waits"]} waits, '
              f'{p["width"]}x{p["height"]}; heavy page: {h["ms"]:.0f} ms (script '
              f'{h["script"]:.0f} ms), {h["cpu"]:.2f} cpu s '
              f'(first load {h["first"]:.0f} ms, {h["nodes"]} elements); '
              f'WebAssembly {p["wasm"]}', flush=True)


def median(jitless, pick):
    return statistics.median(pick(p, h) for p, h in results[jitless])


rows = [('player CPU, % of a core', lambda p, h: p['cpu'] * 100),
        ('player CPU s per video s', lambda p, h: p['cpu_per_media']),
        ('dropped frames, %', lambda p, h: 100 * p['dropped'] / max(p['frames'], 1)),
        ('video s per wall s', lambda p, h: p['media'] / p['wall']),
        ('waits for data', lambda p, h: p['waits']),
        ('heavy page, ms', lambda p, h: h['ms']),
        ('heavy page, CPU s per load', lambda p, h: h['cpu']),
        ('heavy page, its script, ms', lambda p, h: h['script']),
        ('heavy page first load, ms', lambda p, h: h['first'])]
print(f'\nmedians of {rounds} rounds')
print(f'{"":28} {"jit":>9} {"jitless":>9} {"ratio":>7}')
for name, pick in rows:
    a, b = median(False, pick), median(True, pick)
    ratio = f'{b / a:7.2f}' if a else '      -'
    print(f'{name:28} {a:9.2f} {b:9.2f} {ratio}')
server.shutdown()
