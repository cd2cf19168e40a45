"""A process and its descendants, seen from /proc: what the benchmarks measure over."""
import os

TICK = os.sysconf('SC_CLK_TCK')


def _stat_fields(pid):
    """The fields of /proc/PID/stat after the command name; None when the process is gone."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().rsplit(')', 1)[1].split()
    except (OSError, IndexError):
        return None


def parent_of(pid):
    fields = _stat_fields(pid)
    try:
        return int(fields[1]) if fields else None
    except (IndexError, ValueError):
        return None


def descendants(pid):
    """The process and all its descendants."""
    children = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            children.setdefault(parent_of(int(entry)), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def cpu_times(root):
    """{pid: user + system seconds} over the tree of processes now alive."""
    times = {}
    for pid in descendants(root):
        fields = _stat_fields(pid)
        try:
            times[pid] = (int(fields[11]) + int(fields[12])) / TICK
        except (TypeError, IndexError, ValueError):
            pass
    return times
