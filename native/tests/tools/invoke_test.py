"""quarvine-invoke as scripts and the web side's contract test use it: the
list of command names, arguments from a file or standard input far larger
than one command-line argument may be (128 KiB), and the folders its commands
may name paths in, which the caller states (--allow, QUARVINE_INVOKE_ALLOW)."""
import json
import os
import subprocess
import sys
import tempfile

tool = sys.argv[1]


def run(*args, stdin=None, env=None):
    return subprocess.run([tool, *args], input=stdin, capture_output=True, text=True, timeout=60,
                          env={**os.environ, **(env or {})})


names = run("--list")
assert names.returncode == 0, names.stderr
lines = names.stdout.splitlines()
# The table's order: the local-data rows first, every area's rows after.
assert lines[0] == "greet", lines
assert len(lines) == len(set(lines)), "a name twice"
for name in ("import_mvr", "export_mvr", "parse_gdtf_file", "test_gdtf_connection", "write_share_password"):
    assert name in lines, (name, lines)

with tempfile.TemporaryDirectory() as d:
    index = os.path.join(d, "shows", "shows-index.json")
    content = json.dumps([{"name": "Show %d" % i, "path": "x" * 200} for i in range(1500)])
    assert len(content) > 300 * 1024
    args_file = os.path.join(d, "args.json")
    with open(args_file, "w") as f:
        json.dump({"indexPath": index, "content": content}, f)
    # Without an allowed folder every path is refused, and nothing is written.
    refused = run("write_show_index", "@" + args_file)
    assert json.loads(refused.stdout) == {"err": "Failed to write show index: forbidden path: " + index}, refused.stdout
    assert not os.path.exists(index)
    outside = run("--allow", os.path.join(d, "shows"), "read_show_index", json.dumps({"indexPath": args_file}))
    assert "forbidden path: " in json.loads(outside.stdout)["err"], outside.stdout
    wrote = run("--allow", d, "write_show_index", "@" + args_file)
    assert wrote.returncode == 0 and wrote.stdout.strip() == '{"ok":null}', (wrote.stdout, wrote.stderr)
    read = run("read_show_index", "-", stdin=json.dumps({"indexPath": index}), env={"QUARVINE_INVOKE_ALLOW": "/nowhere:" + d})
    assert read.returncode == 0, read.stderr
    assert json.loads(read.stdout) == {"ok": content}
    usage = run("--help")
    assert usage.returncode == 2 and "--allow DIR" in usage.stderr and "QUARVINE_INVOKE_ALLOW" in usage.stderr
    inline = run("greet", '{"name":"Ada"}')
    assert "Ada" in json.loads(inline.stdout)["ok"]

    missing = run("greet", "@" + os.path.join(d, "absent.json"))
    assert missing.returncode == 2 and "cannot read" in missing.stderr, missing.stderr
    not_json = run("greet", "-", stdin="{name:")
    assert not_json.returncode == 2 and "not JSON" in not_json.stderr
    unknown = run("Greet", "{}")
    assert unknown.returncode == 1 and unknown.stdout.strip() == "not found"
print("ok")
