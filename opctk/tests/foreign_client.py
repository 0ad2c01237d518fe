#!/usr/bin/env python3
"""A client written without any of the server's code: speaks the line protocol
with nothing but the standard library. Exits 0 when every check passes."""
import json
import socket
import sys


def main(path):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(10)
    sock.connect(path)
    stream = sock.makefile("rwb")

    def ask(request):
        stream.write((json.dumps(request) + "\n").encode("utf-8"))
        stream.flush()
        return json.loads(stream.readline().decode("utf-8"))

    checks = []

    def check(name, condition):
        checks.append(name)
        if not condition:
            print("FAILED:", name, file=sys.stderr)
            sys.exit(1)

    status = ask({"id": "s", "op": "status"})
    check("status", status["ok"] and status["id"] == "s")

    top = ask({"id": 1, "op": "browse", "path": ""})
    check("browse root", [c["name"] for c in top["children"]] == ["can0", "can1", "Status"])
    ch = ask({"id": 2, "op": "browse", "path": "can0.ma05.ch00"})
    vset = ch["children"][0]
    check("browse item", vset == {"name": "VSet", "itemId": "can0.ma05.ch00.VSet",
                                  "folder": False, "type": "R4", "access": 3})

    write = ask({"id": 3, "op": "write", "items": [
        {"id": "can0.ma05.ch00.VSet", "value": {"type": "UI2", "value": 250}},
        {"id": "Status.CAN", "value": {"type": "BSTR", "value": "x"}}]})
    check("write results", [i["result"] for i in write["items"]] == [0, 0x80004005])

    read = ask({"id": 4, "op": "read",
                "items": ["can0.ma05.ch00.VSet", "can0.ma05.ch00.VSet#100", "nope"]})
    items = read["items"]
    check("read value", items[0]["value"] == {"type": "R4", "value": 250.0}
          and items[0]["quality"] == 0xC0)
    check("read property", items[1]["value"] == {"type": "BSTR", "value": "V"})
    check("read unknown", items[2]["result"] == 0x80004005 and "value" not in items[2])

    stream.write(b"this is not json\n")
    stream.flush()
    bad = json.loads(stream.readline().decode("utf-8"))
    check("malformed", bad["ok"] is False and bad["id"] is None)
    check("unknown op", ask({"id": 5, "op": "dance"})["error"] == "unknown op")
    sock.close()
    print("ok:", ", ".join(checks))


if __name__ == "__main__":
    main(sys.argv[1])
