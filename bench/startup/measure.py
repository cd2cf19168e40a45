"""Time from process start to a visible window, and memory, for kefan and a minimal program."""
import os, statistics, subprocess, sys, tempfile, time

build, repeats = sys.argv[1], int(sys.argv[2])


def tree_rss_kib(pid):
    """Resident memory of a process and all its descendants, from /proc."""
    children = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open(f'/proc/{entry}/stat') as f:
                    parent = int(f.read().rsplit(')', 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except OSError:
                pass
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        todo.extend(children.get(p, []))
        try:
            with open(f'/proc/{p}/status') as f:
                for line in f:
                    if line.startswith('VmRSS:'):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure(command, title, env):
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = None
    while time.monotonic() - start < 60:
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', title],
                               capture_output=True).stdout.strip()
        if found:
            shown = time.monotonic() - start
            break
        time.sleep(0.005)
    time.sleep(5)  # settled: pages loaded
    rss = tree_rss_kib(process.pid)
    process.kill()
    process.wait()
    return shown, rss


server = subprocess.Popen([f'{build}/tools/kefan-demo-server', '--port', '0',
                           '--data', tempfile.mkdtemp()], stdout=subprocess.PIPE)
port = server.stdout.readline().decode().strip()
host = f'127.0.0.1:{port}'
env = dict(os.environ)
for name in ['CONFIG_SERVER_HOST', 'PARSING_SERVICE_HOST', 'PORTAL_HOST', 'BT_SEARCH_HOST',
             'PICTURE_HOST', 'MAKER_WEB_HOST']:
    env['KEFAN_' + name] = host
env['XDG_CONFIG_HOME'] = tempfile.mkdtemp()
# The engine refuses to run as root with its sandbox on; kefan turns it off itself.
if os.geteuid() == 0:
    env['QTWEBENGINE_DISABLE_SANDBOX'] = '1'

results = {'kefan': [], 'minimal': []}
for _ in range(repeats):
    env['XDG_RUNTIME_DIR'] = tempfile.mkdtemp()
    results['kefan'].append(measure([f'{build}/src/app/kefan'], '柯梵云点播', env))
    results['minimal'].append(measure([f'{build}/bench/bench_startup_minimal', f'http://{host}/'],
                                      'minimal-webengine', env))
server.kill()

medians = {}
for name, runs in results.items():
    times = [t for t, _ in runs if t is not None]
    rss = [r for _, r in runs]
    medians[name] = statistics.median(times) if times else float('nan')
    print(f'{name:8s} shown after {medians[name] * 1000:7.1f} ms (median of {len(times)}), '
          f'memory of the process tree {statistics.median(rss) / 1024:6.1f} MiB')
print(f'ratio kefan / minimal: {medians["kefan"] / medians["minimal"]:.2f}x (target <= 1.5x)')
