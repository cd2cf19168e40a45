"""The program's environment against a demo server: what every benchmark starts it with."""
import os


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
