#!/usr/bin/python3
# Evaluates a JavaScript expression in the page Chromium shows, through its
# DevTools port on 127.0.0.1, and writes the value to OUT as UTF-8 (a string
# as it is, anything else as JSON).
#
#   devtools_eval.py PORT EXPRESSION OUT
import json
import os
import sys
import urllib.request

import websocket

port, expression, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5))
page = next(t for t in targets if t.get("type") == "page")
ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=5, suppress_origin=True)
ws.send(json.dumps({"id": 1, "method": "Runtime.evaluate",
                    "params": {"expression": expression, "returnByValue": True}}))
while True:
    reply = json.loads(ws.recv())
    if reply.get("id") == 1:
        break
ws.close()
result = reply.get("result", {}).get("result", {})
value = result.get("value")
if "exceptionDetails" in reply.get("result", {}):
    sys.exit(f"the page threw: {reply['result']['exceptionDetails']}")
with open(out + ".new", "w", encoding="utf-8") as f:
    f.write(value if isinstance(value, str) else json.dumps(value))
# Renamed into place: a reader never sees half of it.
os.replace(out + ".new", out)
