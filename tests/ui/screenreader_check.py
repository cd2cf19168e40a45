"""What a screen reader finds of the program on the accessibility bus (AT-SPI), and that it can
play a link with it alone: the real program against the demo server, read and worked through
the same library screen readers use. Run by scripts/check-accessibility, which provides the
session bus, the accessibility bus and a display.

Usage: screenreader_check.py BUILD"""
import os
import sys
import time
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

# The bindings call the interface getters deprecated, with nothing newer in this version.
warnings.filterwarnings('ignore', category=DeprecationWarning)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from demo_program import DemoProgram  # noqa: E402

build = sys.argv[1]
TITLE = '柯梵云点播'
LINK = 'magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567'
# Controls a user works with: their role and the name a screen reader says.
MAIN_AT_START = [('text', '视频地址'), ('push button', '播放'), ('push button', '云点播'),
                 ('push button', '资源站'), ('push button', '图片'), ('push button', '梵搜'),
                 ('push button', '关于'), ('push button', '点赞'), ('push button', '最小化'),
                 ('push button', '关闭')]
# The player page's own row, shown once a link plays.
MAIN_PLAYING = [('push button', '首页'), ('push button', '置顶'), ('push button', '简洁模式'),
                ('push button', '拉伸窗口')]
INFO_WINDOW = [('push button', '关闭'), ('push button', '加入交流群'),
               ('push button', '捐助我们'), ('push button', '联系作者'), ('text', '使用协议')]
# Roles a user acts on: each needs a name and a tip.
CONTROL_ROLES = {'push button', 'text', 'toggle button', 'check box'}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)
    return condition


def wait_for(get, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = get()
        if value:
            return value
        time.sleep(0.2)
    return None


class Node:
    def __init__(self, accessible):
        self.accessible = accessible
        self.role = accessible.get_role_name()
        self.name = accessible.get_name() or ''
        self.description = accessible.get_description() or ''
        self.showing = accessible.get_state_set().contains(Atspi.StateType.SHOWING)

    def actions(self):
        action = self.accessible.get_action_iface()
        if action is None:
            return []
        return [action.get_action_name(i) for i in range(action.get_n_actions())]

    def press(self):
        action = self.accessible.get_action_iface()
        names = self.actions()
        return action is not None and 'Press' in names and action.do_action(names.index('Press'))


def press_button(nodes, name):
    """Presses the button of that name through its action; False when there is none."""
    button = find(nodes, 'push button', name)
    return button is not None and button.press()


def children(accessible):
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            yield child


def showing_below(accessible):
    """Every node below accessible that is on screen, in tree order."""
    found = []
    for child in children(accessible):
        try:
            node = Node(child)
        except GLib.Error:
            continue  # went away while read
        if node.showing:
            found.append(node)
            found.extend(showing_below(child))
    return found


def application():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app.get_name() == 'kefan':
            return app
    return None


def frames():
    app = application()
    if app is None:
        return []
    return [frame for frame in children(app)
            if frame.get_role_name() == 'frame' and frame.get_name() == TITLE and
            frame.get_state_set().contains(Atspi.StateType.SHOWING)]


def find(nodes, role, name):
    return next((n for n in nodes if n.role == role and n.name == name), None)


def check_window(what, frame, expected):
    nodes = showing_below(frame)
    controls = [n for n in nodes if n.role in CONTROL_ROLES]
    print(f'{what}: ' + ', '.join(f'{n.name or "?"} ({n.role})' for n in controls), flush=True)
    for role, name in expected:
        check(find(nodes, role, name) is not None, f'{what}: a {role} named {name!r}')
    for node in nodes:
        if node.role not in CONTROL_ROLES:
            continue
        label = f'{what}: {node.role} {node.name!r}'
        check(node.name.strip() != '', f'{what}: a {node.role} without a name')
        check(node.description.strip() != '', label + ' has a tip')
        if node.role == 'push button':
            check({'Press', 'Toggle'} & set(node.actions()), label + ' can be pressed')
    return nodes


def check_program(run):
    # The window is there once its play button is.
    main_frame = wait_for(lambda: next(
        (f for f in frames() if find(showing_below(f), 'push button', '播放')), None), 60)
    if not check(main_frame is not None, 'the main window on the accessibility bus'):
        return
    nodes = check_window('main window', main_frame, MAIN_AT_START)

    # Played by the screen reader's means alone: the link typed through the text
    # interface, 播放 pressed through the action interface.
    address = find(nodes, 'text', '视频地址')
    if address is not None:
        editable = address.accessible.get_editable_text_iface()
        check(editable is not None and editable.set_text_contents(LINK),
              'the address box takes text from a screen reader')
        check(press_button(nodes, '播放'), '播放 pressed')
        check(run.wait_line(lambda line: line == 'plays ' + LINK, 30),
              'the player page asked for the link')
        playing = wait_for(lambda: find(showing_below(main_frame), 'push button', '首页'))
        if check(playing is not None, 'the player row shown after 播放'):
            check_window('main window, playing', main_frame, MAIN_PLAYING)

    # The info window opens by its button and reads like the main window.
    check(press_button(showing_below(main_frame), '关于'), '关于 pressed')
    info = wait_for(lambda: next((f for f in frames() if find(
        showing_below(f), 'push button', '加入交流群')), None))
    if check(info is not None, 'the info window on the accessibility bus'):
        check_window('info window', info, INFO_WINDOW)


def main():
    with DemoProgram(build, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1') as run:
        check_program(run)
    print(f'screen reader check: {len(failures)} failed', flush=True)


main()
sys.exit(1 if failures else 0)
