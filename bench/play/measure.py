"""Time from the press on 播放 to the first decoded video frame, kefan against a minimal window.

A loopback server here serves the player page, an H.264 MP4 made with ffmpeg and a launch page
for the minimal window. The demo server gives kefan its configuration with the interface prefix
pointing at the player page, so that the press plays it as prefix + the link typed into the
address box. In the minimal window (bench/startup's) the press is on a button filling the launch
page, which then opens the same player page. The player page reports its first decoded frame
(requestVideoFrameCallback, or failing that a time update past 0) by a request back to the
loopback server: the time from the press to that request is the figure.

CPU is the user and system time of every process of the tree (the program and the browser
engine's processes), summed over a fixed interval of the untouched landing view."""
import http.server, os, shutil, statistics, subprocess, sys, tempfile, threading, time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from demo import program_environment  # noqa: E402
from proctree import cpu_times  # noqa: E402

build, rounds, late_after = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
EARLY_AFTER = 3.0            # s after the window shows: the announcement runs
CPU_FROM, CPU_FOR = 5.0, 10.0  # the CPU interval, s after the window shows
FRAME_TIMEOUT = 30.0

# The program's design: where the address box and 播放 lie in its window (the landing page).
ADDRESS_BOX = (354, 539)
PLAY_BUTTON = (644, 539)

PLAYER_PAGE = b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>player</title></head>
<body style="margin:0;background:#000">
<video id="v" src="/clip.mp4" muted autoplay playsinline style="width:100%;height:100vh"></video>
<script>
const v = document.getElementById('v');
const run = new URLSearchParams(location.search).get('run');
let told = false;
function tell(how) {
  if (told) return;
  told = true;
  fetch('/frame?run=' + encodeURIComponent(run) + '&how=' + how, {cache: 'no-store'});
}
if ('requestVideoFrameCallback' in v) v.requestVideoFrameCallback(() => tell('frame'));
v.addEventListener('timeupdate', () => { if (v.currentTime > 0) tell('time'); });
v.play().catch(() => {});
</script></body></html>"""

LAUNCH_PAGE = b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>launch</title></head>
<body style="margin:0"><button id="b" style="width:100vw;height:100vh">play</button>
<script>
document.getElementById('b').onclick = () => {
  location.href = '/player.html?run=' + new URLSearchParams(location.search).get('run');
};
</script></body></html>"""


class Loopback(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, clip):
        super().__init__(('127.0.0.1', 0), Handler)
        self.clip = clip
        self.frames = []  # (arrival, run)
        self.lock = threading.Condition()

    def handle_error(self, request, client_address):
        pass  # the engine drops connections it no longer needs

    def first_frame(self, after, timeout):
        """(arrival, run) of the first frame reported after the instant given, or None. One
        program runs at a time, so any run's report counts: a typed link may lose a key."""
        def first():
            return next((f for f in self.frames if f[0] >= after), None)
        with self.lock:
            self.lock.wait_for(first, timeout)
            return first()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def send(self, status, body, kind, extra=()):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == '/frame':
            arrived = time.monotonic()
            with self.server.lock:
                self.server.frames.append((arrived, query.get('run', [''])[0]))
                self.server.lock.notify_all()
            self.send(204, b'', 'text/plain')
        elif url.path == '/player.html':
            self.send(200, PLAYER_PAGE, 'text/html; charset=utf-8')
        elif url.path == '/launch.html':
            self.send(200, LAUNCH_PAGE, 'text/html; charset=utf-8')
        elif url.path == '/clip.mp4':
            self.send_clip()
        else:
            self.send(404, b'', 'text/plain')

    def send_clip(self):
        clip = self.server.clip
        ranges = self.headers.get('Range', '')
        if ranges.startswith('bytes=') and ',' not in ranges:
            first, _, last = ranges[6:].partition('-')
            start = int(first) if first else max(0, len(clip) - int(last))
            end = min(int(last), len(clip) - 1) if first and last else len(clip) - 1
            if start >= len(clip) or start > end:
                self.send(416, b'', 'video/mp4', [('Content-Range', f'bytes */{len(clip)}')])
                return
            self.send(206, clip[start:end + 1], 'video/mp4',
                      [('Content-Range', f'bytes {start}-{end}/{len(clip)}'),
                       ('Accept-Ranges', 'bytes')])
        else:
            self.send(200, clip, 'video/mp4', [('Accept-Ranges', 'bytes')])


def make_clip(folder):
    """Four seconds of H.264 (Main profile, 640x360, 25 fps) with AAC sound, moov first."""
    path = os.path.join(folder, 'clip.mp4')
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y',
                    '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25',
                    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100',
                    '-t', '4', '-c:v', 'libx264', '-profile:v', 'main', '-pix_fmt', 'yuv420p',
                    '-c:a', 'aac', '-movflags', '+faststart', path], check=True)
    with open(path, 'rb') as f:
        return f.read()


def cpu_between(root, start, stop):
    """CPU seconds the tree spends between two instants (monotonic); a process that ends in
    between loses what it spent since start."""
    time.sleep(max(0.0, start - time.monotonic()))
    before = cpu_times(root)
    time.sleep(max(0.0, stop - time.monotonic()))
    after = cpu_times(root)
    return sum(t - before.get(pid, 0.0) for pid, t in after.items())


def xdotool(*args):
    return subprocess.run(['xdotool', *args], capture_output=True, text=True).stdout


def wait_for_window(title, process, limit=60):
    start = time.monotonic()
    while time.monotonic() - start < limit and process.poll() is None:
        found = xdotool('search', '--onlyvisible', '--name', title).split()
        if found:
            return found[0]
        time.sleep(0.01)
    return None


def origin(window):
    shell = dict(line.split('=', 1) for line in xdotool('getwindowgeometry', '--shell', window)
                 .split() if '=' in line)
    return int(shell['X']), int(shell['Y']), int(shell['WIDTH']), int(shell['HEIGHT'])


def click(x, y):
    xdotool('mousemove', '--sync', str(x), str(y), 'click', '1')


def fresh_env(base):
    env = dict(base)
    for name in ['XDG_RUNTIME_DIR', 'XDG_CACHE_HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME']:
        env[name] = tempfile.mkdtemp()
    os.chmod(env['XDG_RUNTIME_DIR'], 0o700)
    return env


def run_once(name, press_after, measure_cpu, run_id, env):
    """Starts one program, presses after press_after s from its window showing, returns
    (ms from press to first frame or None, CPU seconds over the interval or None)."""
    if name == 'kefan':
        # BENCH_KEFAN: another build of the program, to compare builds in one run.
        command = [os.environ.get('BENCH_KEFAN', f'{build}/src/app/kefan')]
        title = '柯梵云点播'
    else:
        command = [f'{build}/bench/bench_startup_minimal',
                   f'http://127.0.0.1:{loopback.server_port}/launch.html?run={run_id}']
        title = 'minimal-webengine'
    process = subprocess.Popen(command, env=fresh_env(env), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        window = wait_for_window(title, process)
        if window is None:
            status = process.poll()
            print(f'{name}: no window' + ('' if status is None else f', ended with {status}'),
                  file=sys.stderr)
            return None, None
        shown = time.monotonic()
        x, y, width, height = origin(window)
        cpu = None
        if measure_cpu:
            cpu = cpu_between(process.pid, shown + CPU_FROM, shown + CPU_FROM + CPU_FOR)
        if name == 'kefan':
            time.sleep(max(0.0, shown + 1.0 - time.monotonic()))
            # A press on the address box puts the clipboard's text (none here) into it.
            click(x + ADDRESS_BOX[0], y + ADDRESS_BOX[1])
            xdotool('type', '--delay', '20', run_id)
            target = (x + PLAY_BUTTON[0], y + PLAY_BUTTON[1])
        else:
            target = (x + width // 2, y + height // 2)
        time.sleep(max(0.0, shown + press_after - time.monotonic()))
        pressed = time.monotonic()
        click(*target)
        frame = loopback.first_frame(pressed, FRAME_TIMEOUT)
        if frame is None:
            print(f'{name}: no frame within {FRAME_TIMEOUT:.0f} s (run {run_id})', file=sys.stderr)
            if os.environ.get('BENCH_SHOT'):
                subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'x11grab', '-i',
                                os.environ['DISPLAY'], '-frames:v', '1', os.environ['BENCH_SHOT']])
            return None, cpu
        if frame[1] != run_id:
            print(f'{name}: the page played run {frame[1]!r}, not {run_id!r}', file=sys.stderr)
        return (frame[0] - pressed) * 1000, cpu
    finally:
        process.kill()
        process.wait()


work = tempfile.mkdtemp()
loopback = Loopback(make_clip(work))
threading.Thread(target=loopback.serve_forever, daemon=True).start()

# The demo server's configuration, with the interface prefix on the player page.
root = os.path.join(work, 'root')
shutil.copytree('tools/kefan-demo-server/sample', root)
with open(os.path.join(root, 'cvp', 'xpjk.txt'), 'wb') as f:
    f.write(f'http://127.0.0.1:{loopback.server_port}/player.html?run='.encode())
server = subprocess.Popen([f'{build}/tools/kefan-demo-server', '--port', '0', '--root', root,
                           '--data', tempfile.mkdtemp()], stdout=subprocess.PIPE)
host = f'127.0.0.1:{server.stdout.readline().decode().strip()}'
base_env = program_environment(host)

moments = [('early', EARLY_AFTER), ('late', late_after)]
results = {(name, moment): [] for name in ['kefan', 'minimal'] for moment, _ in moments}
cpu = {'kefan': [], 'minimal': []}
runs = 0
# Alternated, so that a neighbour's load falls on both alike.
for round_number in range(1, rounds + 1):
    line = []
    for moment, after in moments:
        for name in ['kefan', 'minimal']:
            runs += 1
            ms, seconds = run_once(name, after, moment == 'late', f'r{runs}x', base_env)
            if ms is None:  # once more: a start that failed tells nothing of the press
                runs += 1
                ms, seconds = run_once(name, after, moment == 'late', f'r{runs}x', base_env)
            results[(name, moment)].append(ms)
            if seconds is not None:
                cpu[name].append(seconds)
            shown_ms = '-' if ms is None else f'{ms:.0f} ms'
            line.append(f'{moment} {name} {shown_ms}')
    print(f'round {round_number}: ' + ', '.join(line), flush=True)
server.kill()
loopback.shutdown()


def summary(values):
    done = [v for v in values if v is not None]
    if not done:
        return None, 'no result'
    note = f' ({len(values) - len(done)} without a frame)' if len(done) < len(values) else ''
    return statistics.median(done), (f'{statistics.median(done):.0f} ms (median of {len(done)}, '
                                      f'{min(done):.0f}-{max(done):.0f}){note}')


print('\nfrom the press to the first decoded frame:')
for moment, after in moments:
    k, k_text = summary(results[('kefan', moment)])
    m, m_text = summary(results[('minimal', moment)])
    ratio = f'{k / m:.2f}x' if k and m else '-'
    print(f'  pressed {after:g} s after the window shows: kefan {k_text}; minimal {m_text}; '
          f'kefan / minimal {ratio} (target <= 1.2x)')
print(f'CPU of the untouched landing view from {CPU_FROM:g} to {CPU_FROM + CPU_FOR:g} s after '
      f'the window shows (the announcement runs), process tree:')
medians = {}
for name, values in cpu.items():
    if values:
        medians[name] = statistics.median(values)
        print(f'  {name}: {medians[name]:.2f} CPU-s in {CPU_FOR:g} s, '
              f'{medians[name] / CPU_FOR * 100:.1f} % of a core (median of {len(values)}, '
              f'{min(values):.2f}-{max(values):.2f})')
if len(medians) == 2 and medians['minimal'] > 0:
    print(f'  kefan / minimal {medians["kefan"] / medians["minimal"]:.2f}x; '
          f'kefan target <= 10 % of a core')
