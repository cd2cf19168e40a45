"""Time from a second copy's start to the running window's player request, and the second copy's
peak memory, for one or more kefan binaries.

The demo server logs each player request ("  plays LINK") on its standard error; a thread reads
it with the time it arrived. The second copy is reaped with wait4, whose resource usage gives its
own peak resident set (ru_maxrss, the kernel's VmHWM at its end); processes it started (the browser
engine's helpers, where it starts them) are not counted in it."""
import hashlib, os, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from demo import DemoServer, program_environment  # noqa: E402

build, rounds, binaries = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
PLAY_TIMEOUT = 60.0

server = DemoServer(build, tempfile.mkdtemp())
wait_line = server.wait_line

base_env = program_environment(server.host)


def environment():
    env = dict(base_env)
    for name in ['XDG_RUNTIME_DIR', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DATA_HOME']:
        env[name] = tempfile.mkdtemp()
    os.chmod(env['XDG_RUNTIME_DIR'], 0o700)
    return env


def link(n):
    return 'magnet:?xt=urn:btih:' + hashlib.sha1(f'{time.time()}-{n}'.encode()).hexdigest()


# One running copy per binary, each with a runtime folder of its own.
firsts = {}
for binary in binaries:
    env = environment()
    first = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    # The configuration is in once its last file was read; then the pages settle.
    if wait_line(lambda line: line.endswith('/cvp/sj.txt'), 60) is None:
        sys.exit(f'{binary}: the first copy read no configuration')
    time.sleep(5)
    firsts[binary] = (first, env)

results = {binary: [] for binary in binaries}
loads = [os.getloadavg()[0]]
counter = 0
for _ in range(rounds):
    for binary in binaries:
        first, env = firsts[binary]
        counter += 1
        wanted = link(counter)
        server.forget()
        start = time.monotonic()
        second = subprocess.Popen([binary, wanted], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        played = wait_line(lambda line: line.strip() == 'plays ' + wanted, PLAY_TIMEOUT)
        _, status, usage = os.wait4(second.pid, 0)
        second.returncode = os.waitstatus_to_exitcode(status)
        if played is None or second.returncode != 0:
            print(f'{binary}: no play or exit {second.returncode}', file=sys.stderr)
            continue
        results[binary].append(((played - start) * 1000, usage.ru_maxrss / 1024))
        loads.append(os.getloadavg()[0])
        time.sleep(1)

for first, _ in firsts.values():
    first.kill()
    first.wait()
server.close()

print(f'load average (1 min) during the run: median {statistics.median(loads):.2f}, '
      f'{min(loads):.2f}-{max(loads):.2f}; {os.cpu_count()} processors')
for binary, runs in results.items():
    if not runs:
        print(f'{binary}: no round completed')
        continue
    times = [t for t, _ in runs]
    peaks = [m for _, m in runs]
    print(f'{binary}: start to player request {statistics.median(times):.0f} ms (median of '
          f'{len(runs)}, {min(times):.0f}-{max(times):.0f}); second copy peak RSS '
          f'{statistics.median(peaks):.1f} MiB ({min(peaks):.1f}-{max(peaks):.1f})')
