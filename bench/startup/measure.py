"""Time from process start to a visible window, and memory, for kefan and a minimal program.

Memory is the proportional set size (Pss in /proc/PID/smaps_rollup) of every process of the
tree: a page shared by several processes counts once in total, so the browser engine's libraries,
mapped by each of its helper processes, are not counted again for each. The resident size (RSS)
summed over the tree is printed beside it for comparison with older notes."""
import os, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from demo import program_environment  # noqa: E402
from proctree import descendants, parent_of  # noqa: E402

build, repeats = sys.argv[1], int(sys.argv[2])


def role(pid, root):
    """What the process does, from the engine's switches on its command line."""
    if pid == root:
        return 'browser (the program)'
    try:
        with open(f'/proc/{pid}/cmdline', 'rb') as f:
            args = f.read().decode(errors='replace').split('\0')
    except OSError:
        return 'gone'
    switches = dict(a[2:].split('=', 1) for a in args if a.startswith('--') and '=' in a)
    kind = switches.get('type')
    if kind == 'zygote' and parent_of(pid) != root:
        # Forked by a zygote, the process keeps its command line; its threads tell what it is.
        try:
            threads = {open(f'/proc/{pid}/task/{t}/comm').read().strip()
                       for t in os.listdir(f'/proc/{pid}/task')}
        except OSError:
            threads = set()
        return 'renderer' if 'Compositor' in threads else 'zygote child'
    if kind is None:
        return os.path.basename(args[0]) or 'unknown'
    if kind == 'utility':
        return 'utility ' + switches.get('utility-sub-type', '?').split('.')[0]
    if kind == 'zygote':
        # The engine starts two: one forks the renderers, the other unsandboxed helpers.
        return 'zygote'
    return {'gpu-process': 'gpu'}.get(kind, kind)


def memory_kib(pid, field):
    """A field of smaps_rollup (Pss) or status (VmRSS) in KiB; 0 for a process gone by now."""
    source = 'smaps_rollup' if field == 'Pss:' else 'status'
    try:
        with open(f'/proc/{pid}/{source}') as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_memory(root):
    """{role: [Pss KiB of each process]}, and the RSS summed over the tree."""
    roles, rss = {}, 0
    for pid in descendants(root):
        pss = memory_kib(pid, 'Pss:')
        rss += memory_kib(pid, 'VmRSS:')
        roles.setdefault(role(pid, root), []).append(pss)
    return roles, rss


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
    # Settled: pages loaded, and the counter pane's renderer released 10 s after its load.
    time.sleep(15)
    if process.poll() is not None:
        print(f'{command[0]} ended by itself, status {process.returncode}', file=sys.stderr)
        return None
    memory = tree_memory(process.pid)
    process.kill()
    process.wait()
    return shown, memory


server = subprocess.Popen([f'{build}/tools/kefan-demo-server', '--port', '0',
                           '--data', tempfile.mkdtemp()], stdout=subprocess.PIPE)
port = server.stdout.readline().decode().strip()
host = f'127.0.0.1:{port}'
env = program_environment(host)
env['XDG_CONFIG_HOME'] = tempfile.mkdtemp()

# Alternated, so that a neighbour's load falls on both alike.
results = {'kefan': [], 'minimal': []}
for _ in range(repeats):
    env['XDG_RUNTIME_DIR'] = tempfile.mkdtemp()
    results['kefan'].append(measure([f'{build}/src/app/kefan'], '柯梵云点播', env))
    results['minimal'].append(measure([f'{build}/bench/bench_startup_minimal', f'http://{host}/'],
                                      'minimal-webengine', env))
server.kill()


def mib(kib):
    return kib / 1024


def spread(values):
    return f'{min(values):.1f}-{max(values):.1f}'


medians = {}
for name, runs in results.items():
    if None in runs:
        print(f'{name}: {runs.count(None)} of {len(runs)} runs ended early, left out')
        runs = [run for run in runs if run is not None]
    if not runs:
        continue
    times = [t * 1000 for t, _ in runs if t is not None]
    totals = [mib(sum(sum(v) for v in roles.values())) for _, (roles, _) in runs]
    rss = [mib(r) for _, (_, r) in runs]
    medians[name] = (statistics.median(times) if times else float('nan'),
                     statistics.median(totals), statistics.median(rss))
    print(f'{name}: shown after {medians[name][0]:.0f} ms (median of {len(times)}, '
          f'{spread(times) if times else "-"}); PSS of the process tree {medians[name][1]:.1f} MiB '
          f'({spread(totals)}); RSS summed {medians[name][2]:.1f} MiB')
    for kind in sorted({k for _, (roles, _) in runs for k in roles}):
        counts = [len(roles.get(kind, [])) for _, (roles, _) in runs]
        each = sorted(mib(p) for _, (roles, _) in runs for p in roles.get(kind, []))
        sums = [mib(sum(roles.get(kind, []))) for _, (roles, _) in runs]
        print(f'  {kind:32s} x{statistics.median(counts):g}  '
              f'{statistics.median(sums):6.1f} MiB in all, '
              f'{statistics.median(each) if each else 0:6.1f} MiB each (median)')
if len(medians) < 2:
    sys.exit('no ratios: one of the programs never ran its course')
k, m = medians['kefan'], medians['minimal']
print(f'kefan / minimal: time {k[0] / m[0]:.2f}x (target <= 1.5x), PSS {k[1] / m[1]:.2f}x '
      f'(target <= 1.3x), RSS summed {k[2] / m[2]:.2f}x')
