# Appended by tools/svn-testsuite.sh to its copy of svntest/main.py (the
# sources in the cache stay as they are). Every hook the tests write for Linux
# also gets a .bat twin, the only kind of script a Windows svnserve.exe runs;
# the twin hands the call to hook-relay.exe, named (as a Windows path) by
# DW_HOOK_RELAY. Without DW_HOOK_RELAY nothing changes.

_dw_linux_create_python_hook_script = create_python_hook_script


def create_python_hook_script(hook_path, hook_script_code,
                              cmd_alternative=None):
  _dw_linux_create_python_hook_script(hook_path, hook_script_code,
                                      cmd_alternative)
  relay = os.environ.get('DW_HOOK_RELAY')
  if relay and not windows:
    file_write('%s.bat' % hook_path,
               '@"%s" "%s" %%*\r\n' % (relay, os.path.abspath(hook_path)))
