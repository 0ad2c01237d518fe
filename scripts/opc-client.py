#!/usr/bin/env python3
"""A small command-line client of the server's socket protocol (opctk/PROTOCOL.md).

  opc-client.py browse [FOLDER]
  opc-client.py read ITEM [ITEM...]          ITEM may be ITEM#100 (unit) or ITEM#101 (description)
  opc-client.py write ITEM TYPE VALUE        TYPE: R4, BOOL, UI1, UI2, UI4 or BSTR
                                             (a BOOL is true, false, 1 or 0)
  opc-client.py status

A failed item is shown with its result code and the server's reason.

The socket is $VORN_OPC_SOCKET, else $XDG_RUNTIME_DIR/vornOPCServer.sock,
else /tmp/vornOPCServer-<uid>.sock.
"""
import json
import os
import socket
import sys


def socket_path():
    if os.environ.get("VORN_OPC_SOCKET"):
        return os.environ["VORN_OPC_SOCKET"]
    if os.environ.get("XDG_RUNTIME_DIR"):
        return os.path.join(os.environ["XDG_RUNTIME_DIR"], "vornOPCServer.sock")
    return "/tmp/vornOPCServer-%d.sock" % os.getuid()


class ConnectionFailed(Exception):
    pass


def request(message):
    path = socket_path()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        try:
            s.connect(path)
        except OSError as e:
            raise ConnectionFailed("cannot connect to %s (%s): is the server running? "
                                   "(VORN_OPC_SOCKET names the socket)" % (path, e.strerror or e))
        s.sendall((json.dumps(message) + "\n").encode("utf-8"))
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return json.loads(data.decode("utf-8"))


def value_text(v):
    if v is None:
        return "-"
    value = v.get("value")
    if v.get("type") == "R4" and isinstance(value, (int, float)):
        return "R4 %.7g" % value  # single precision: seven significant digits
    return "%s %s" % (v.get("type"), json.dumps(value, ensure_ascii=False))


def parse_value(kind, text):
    kind = kind.upper()
    if kind == "R4":
        return float(text)
    if kind == "BOOL":
        words = {"true": True, "1": True, "false": False, "0": False}
        if text.lower() not in words:
            raise ValueError("a BOOL is true, false, 1 or 0, not %r" % text)
        return words[text.lower()]
    if kind in ("UI1", "UI2", "UI4"):
        return int(text, 0)
    if kind == "BSTR":
        return text
    raise ValueError("unknown type %s" % kind)


def failure_text(item):
    text = "failed (0x%08x)" % item["result"]
    return text + ": " + item["reason"] if item.get("reason") else text


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 2
    op = argv[1]
    if op == "browse":
        answer = request({"id": 1, "op": "browse", "path": argv[2] if len(argv) > 2 else ""})
        if not answer.get("ok"):
            print("error:", answer.get("error"))
            return 1
        for child in answer["children"]:
            kind = "folder" if child["folder"] else "%s access %d" % (child["type"], child["access"])
            print("%-40s %s" % (child["itemId"], kind))
        return 0
    if op == "read" and len(argv) > 2:
        answer = request({"id": 1, "op": "read", "items": argv[2:]})
        if not answer.get("ok"):
            print("error:", answer.get("error"))
            return 1
        failed = 0
        for item in answer["items"]:
            if item["result"] != 0:
                print("%-40s %s" % (item["id"], failure_text(item)))
                failed += 1
            else:
                print("%-40s %s  quality %d" % (item["id"], value_text(item.get("value")),
                                                 item.get("quality", 0)))
        return 1 if failed else 0
    if op == "write" and len(argv) == 5:
        value = {"type": argv[3].upper(), "value": parse_value(argv[3], argv[4])}
        answer = request({"id": 1, "op": "write", "items": [{"id": argv[2], "value": value}]})
        if not answer.get("ok"):
            print("error:", answer.get("error"))
            return 1
        item = answer["items"][0]
        print("%-40s %s" % (argv[2], "written" if item["result"] == 0 else failure_text(item)))
        return 0 if item["result"] == 0 else 1
    if op == "status":
        print(json.dumps(request({"id": 1, "op": "status"}), indent=2))
        return 0
    print(__doc__.strip())
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (ConnectionFailed, OSError, ValueError) as e:
        print("error:", e, file=sys.stderr)
        sys.exit(1)
