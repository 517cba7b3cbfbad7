#!/usr/bin/env python3
"""Stand-in for the fixture share service, for the share client's tests.

Listens on 127.0.0.1 on a free port and prints the port on stdout. The first
path segment picks a scenario (/<scenario>/apis/public/...); a path that starts
with /apis is the normal service. Every request is logged to --log as JSON
lines: a "start" event when it arrives and an "end" event just before the last
byte of the reply goes out, so a client that has the whole reply has
necessarily been logged as ended.
"""
import argparse
import html
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

USER, PASSWORD = "alice", "s3cret"
SAMPLE_FILE = "gdtf-share/getList-entries-sample.json"
# Revisions whose file is a real GDTF from the test corpus.
REAL_FILES = {
    161633: "gdtf/opengdtf__Test@Channel_Layout_Test@v1_first_try.gdtf",
    142835: "gdtf/mvrgdtf__Robe_Lighting@Robin_Spiider.gdtf",
}
EMPTY_ZIP = b"PK\x05\x06" + b"\x00" * 18
HANG_SECONDS = 60

LENIENT_LIST = (
    b'{"result":true,"extra":{"a":[1,{"b":null}]},"list":['
    b'{"rid":1,"fixture":"Only required","manufacturer":"M","revision":"r","uploader":"User","rating":"N/A","version":"1.1"},'
    b'{"rid":2,"fixture":"Nulls \\"quoted\\"\\u00e9\\t","manufacturer":"M","revision":"r","creationDate":null,"uploader":"Manuf.",'
    b'"rating":"4.5","version":"1.2","creator":null,"modes":null,"unknown":[true]},'
    b'[3,"Array form","M","r",1,2,"User","3","1.2"],'
    b'{"rid":4294967295,"fixture":"Modes","manufacturer":"M","revision":"r","uploader":"User","rating":"0","version":"1.2",'
    b'"filesize":18446744073709551615,"modes":[{"name":"Standard"},["Packed",12],{"name":"Full ","dmxfootprint":512}]}'
    b']}'
)


def catalogue():
    """120 revisions for the share browser's end-to-end tests, without the corpus.

    Four makers take turns; every fifth entry is a maker's own upload; ratings
    run through "0" to "5" and "N/A". rids 9001 and 9002 share manufacturer,
    fixture and revision texts (so their file names are equal) and rid 9003's
    file is missing on the service."""
    makers = ["Acme Lights", "Beamworks", "Lumen & Co", "Zenith"]
    kinds = ["Beam", "Wash", "Spot", "Profile", "Strobe", "Par"]
    ratings = ["0", "1", "2.5", "3.5", "4", "4.5", "5", "N/A"]
    entries = []
    for i in range(120):
        rid = 9001 + i
        entries.append({
            "rid": rid, "fixture": "%s %d" % (kinds[i % len(kinds)], 100 + i),
            "manufacturer": makers[i % len(makers)], "revision": "R%d" % (i % 3 + 1),
            "creationDate": 1790000000 + i, "lastModified": 1790000500 + i,
            "uploader": "Manuf." if i % 5 == 0 else "User", "rating": ratings[i % len(ratings)],
            "version": "1.%d" % (i % 3), "creator": "tester", "uuid": "00000000-0000-4000-8000-%012d" % i,
            "filesize": 20000 + 1000 * i,
            "modes": [{"name": "Mode %d" % m, "dmxfootprint": 8 * (m + 1)} for m in range(i % 4)],
        })
    twin = dict(entries[0])
    entries[1] = dict(twin, rid=9002, uuid="00000000-0000-4000-8000-999999999999")
    return entries


class State:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.seq = 0
        self.logins = 0
        self.tokens = set()
        self.log = open(args.log, "a", encoding="utf-8")
        self._sample = None
        self._big = None

    def write_log(self, record):
        with self.lock:
            self.seq += 1
            record["seq"] = self.seq
            self.log.write(json.dumps(record) + "\n")
            self.log.flush()

    def sample_entries(self):
        if self._sample is None:
            path = os.path.join(self.args.testdata, SAMPLE_FILE)
            with open(path, "rb") as f:
                self._sample = json.loads(f.read())
        return self._sample

    def big_list(self):
        if self._big is None:
            try:
                sample = self.sample_entries()
            except OSError:  # no corpus: entries of the same shape
                sample = [{"rid": 0, "fixture": "Fixture %d" % i, "manufacturer": "Maker", "revision": "Rev",
                           "creationDate": 1790092862, "lastModified": 1790092870, "uploader": "User",
                           "rating": "N/A", "version": "1.2", "creator": "someone",
                           "uuid": "a78f11b3-54f2-4059-b5d0-adaa6ccbb5be", "filesize": 29230,
                           "modes": [{"name": "%dch" % (i + 1), "dmxfootprint": i + 1}]} for i in range(15)]
            entries = []
            for i in range(17000):
                e = dict(sample[i % len(sample)])
                e["rid"] = 100000 + i
                entries.append(e)
            self._big = json.dumps({"result": True, "timestamp": 1790000000, "list": entries},
                                   ensure_ascii=False, separators=(",", ":")).encode()
        return self._big


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "StandIn/1"

    def log_message(self, *args):
        pass

    # -- replies -----------------------------------------------------------

    def reply(self, status, body=b"", content_type="application/octet-stream", headers=()):
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        if body:
            self.end_headers()
            self.wfile.write(body[:-1])
            self.wfile.flush()
            self.log_end()
            self.wfile.write(body[-1:])
        else:
            self.log_end()
            self.end_headers()
        self.wfile.flush()

    def reply_json(self, status, value, headers=()):
        self.reply(status, json.dumps(value).encode(), "application/json", headers)

    def stall(self, status, content_type, first_bytes):
        """Sends the head and the start of a long body, then nothing more."""
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", "1000000")
        self.end_headers()
        self.wfile.write(first_bytes)
        self.wfile.flush()
        self.log_end()
        time.sleep(HANG_SECONDS)
        self.close_connection = True

    def endless(self, status, content_type, first=b""):
        """Sends a head and then a body that never ends, until the client hangs up."""
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = b" " * 65536
        try:
            self.wfile.write(first)
            while True:
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def redirect(self, status, location):
        self.reply(status, b"<html>moved</html>", "text/html", [("Location", location)])

    def log_end(self):
        self.server.state.write_log({"event": "end", "path": self.path})

    # -- requests ----------------------------------------------------------

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.handle_request(self.rfile.read(length))

    def handle_request(self, body):
        st = self.server.state
        st.write_log({
            "event": "start", "method": self.command, "path": self.path,
            "host": self.headers.get("Host"), "cookie": self.headers.get("Cookie"),
            "content_type": self.headers.get("Content-Type"), "accept": self.headers.get("Accept"),
            "user_agent": self.headers.get("User-Agent"), "body": body.decode("utf-8", "replace"),
        })
        path, _, query = self.path.partition("?")
        parts = path.split("/")
        scenario = "ok"
        if len(parts) > 1 and parts[1] != "apis":
            scenario = parts[1]
            path = "/" + "/".join(parts[2:])
        endpoint = path.rsplit("/", 1)[-1]
        getattr(self, "scenario_" + scenario.replace("-", "_"), self.scenario_unknown)(endpoint, query, body)

    def scenario_unknown(self, endpoint, query, body):
        self.reply(404, b"<html>no such scenario</html>", "text/html")

    def cookies(self):
        out = {}
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, _, value = part.strip().partition("=")
            if name:
                out[name] = value
        return out

    def logged_in(self):
        return self.cookies().get("session") in self.server.state.tokens

    def scenario_ok(self, endpoint, query, body):
        st = self.server.state
        if endpoint == "login.php":
            with st.lock:
                st.logins += 1
                n = st.logins
            headers = [("Set-Cookie", "seen%d=1; Path=/" % n)]
            try:
                creds = json.loads(body)
            except ValueError:
                creds = {}
            if creds.get("user") == USER and creds.get("password") == PASSWORD:
                token = "tok%d" % n
                with st.lock:
                    st.tokens.add(token)
                headers.append(("Set-Cookie", "session=%s; Path=/; HttpOnly" % token))
                return self.reply_json(200, {"result": True, "notice": "Welcome " + USER, "extra": 1}, headers)
            return self.reply_json(401, {"result": False, "error": "No valid user or password provided."}, headers)
        if not self.logged_in():
            return self.reply_json(401, {"result": False, "error": "Unauthorized."})
        if endpoint == "getList.php":
            return self.reply_json(200, {"result": True, "timestamp": 1790000000, "list": st.sample_entries()})
        if endpoint == "downloadFile.php":
            return self.download(int(query.partition("=")[2] or "-1"))
        self.reply(404, b"", "text/html")

    def download(self, rid):
        st = self.server.state
        if rid in REAL_FILES:
            with open(os.path.join(st.args.testdata, REAL_FILES[rid]), "rb") as f:
                return self.reply(200, f.read(), "application/octet-stream")
        if rid in (0, 42, 4294967295):
            return self.reply(200, EMPTY_ZIP + str(rid).encode(), "application/octet-stream")
        if rid == 7001:
            return self.reply(200, b'{"result":false,"error":"Revision locked."}', "application/json; charset=utf-8")
        if rid == 7002:
            return self.reply(200, b'{"error":"written as a file"}', "APPLICATION/JSON")
        if rid == 7003:
            return self.reply(200, b'{"error":"written as a file"}', "application/json; charset=\xe9")
        if rid == 7004:
            return self.reply(200, b'{"result":false}', "application/json")
        if rid == 7005:
            return self.reply(200, b"", "text/plain")
        if rid == 7006:
            return self.reply(500, b"<html>Internal Server Error</html>", "text/html")
        if rid == 7007:
            return self.stall(404, "application/json", b'{"result":false,')
        if rid == 7008:
            gate = os.path.join(st.args.control, "open")
            deadline = time.time() + 600  # only so that a test that never opens it ends
            while not os.path.exists(gate) and time.time() < deadline:
                time.sleep(0.02)
            return self.reply(200, EMPTY_ZIP + b"gated", "application/octet-stream")
        if rid == 7009:
            return self.stall(200, "application/octet-stream", EMPTY_ZIP)
        if rid == 7010:
            return self.reply(502, b'{"error":"Bad gateway"}', "application/json")
        if rid == 7011:
            time.sleep(0.3)
            return self.reply(200, EMPTY_ZIP + b"slow", "application/octet-stream")
        if rid == 7012:  # the log-in page a lapsed session gets
            return self.reply(200, b"<!DOCTYPE html><html><body>Please log in</body></html>", "text/html")
        if rid == 7013:
            return self.reply(200, b"PK", "application/octet-stream")
        if rid == 7014:  # a file that never ends
            return self.endless(200, "application/octet-stream", EMPTY_ZIP)
        if rid == 7015:  # says it is larger than any GDTF file
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(1 << 40))
            self.end_headers()
            self.wfile.write(EMPTY_ZIP)
            self.close_connection = True
            return
        self.reply_json(404, {"result": False, "error": "File does not exist."})

    def scenario_catalogue(self, endpoint, query, body):
        if endpoint == "login.php":
            return self.scenario_ok(endpoint, query, body)
        if not self.logged_in():
            return self.reply_json(401, {"result": False, "error": "Unauthorized."})
        if endpoint == "getList.php":
            return self.reply_json(200, {"result": True, "timestamp": 1790000000, "list": catalogue()})
        if endpoint == "downloadFile.php":
            rid = int(query.partition("=")[2] or "-1")
            # While the control file "hold" exists, downloads wait (a bulk download caught in progress).
            hold = os.path.join(self.server.state.args.control, "hold")
            deadline = time.time() + 30
            while os.path.exists(hold) and time.time() < deadline:
                time.sleep(0.02)
            if rid == 9003 or not any(e["rid"] == rid for e in catalogue()):
                return self.reply_json(404, {"result": False, "error": "File does not exist."})
            return self.reply(200, EMPTY_ZIP + str(rid).encode(), "application/octet-stream")
        self.reply(404, b"", "text/html")

    # Every endpoint answers 200 with an HTML page.
    def scenario_html(self, endpoint, query, body):
        self.reply(200, b"<!DOCTYPE html><html><body>Maintenance</body></html>", "text/html")

    # A server error whose body is still a valid log-in reply.
    def scenario_login500(self, endpoint, query, body):
        self.reply_json(500, {"result": True, "notice": "despite the status"})

    # Every endpoint answers with a body that never ends.
    def scenario_endless(self, endpoint, query, body):
        if endpoint == "downloadFile.php":
            return self.endless(200, "application/octet-stream", EMPTY_ZIP)
        self.endless(200, "application/json", b'{"result":true,"list":[')

    # The log-in echoes the request body: in a field of the wrong type...
    def scenario_echo(self, endpoint, query, body):
        self.reply_json(200, {"result": body.decode("utf-8", "replace")})

    # ... and in the text fields of a well-formed reply.
    def scenario_echo_fields(self, endpoint, query, body):
        text = body.decode("utf-8", "replace")
        self.reply_json(200, {"result": False, "notice": text, "error": "rejected " + text})

    # ... and turned as other services turn what they echo: in capitals, percent-encoded, as HTML, as JSON
    # with every character past ASCII escaped, and that JSON once more in capitals.
    def scenario_echo_turned(self, endpoint, query, body):
        text = body.decode("utf-8", "replace")
        turned = [text.upper(), urllib.parse.quote(text), html.escape(text), json.dumps(text),
                  json.dumps(text).upper(), urllib.parse.quote(text.upper())]
        self.reply_json(200, {"result": False, "error": "rejected " + " | ".join(turned)})

    # Accepts the request and never answers.
    def scenario_hang(self, endpoint, query, body):
        time.sleep(HANG_SECONDS)
        self.close_connection = True

    def scenario_list_sample(self, endpoint, query, body):
        self.reply_json(200, {"result": True, "timestamp": 1790000000, "list": self.server.state.sample_entries()})

    def scenario_list_big(self, endpoint, query, body):
        self.reply(200, self.server.state.big_list(), "application/json")

    def scenario_list_lenient(self, endpoint, query, body):
        self.reply(200, LENIENT_LIST, "application/json")

    def scenario_list_badrating(self, endpoint, query, body):
        self.reply(200, b'{"result":true,"list":[{"rid":1,"fixture":"f","manufacturer":"m","revision":"r",'
                        b'"uploader":"User","rating":4.5,"version":"1.2"}]}', "application/json")

    def scenario_list_404html(self, endpoint, query, body):
        self.reply(404, b"<!DOCTYPE html><html><body>Not Found</body></html>", "text/html")

    def scenario_list_stall401(self, endpoint, query, body):
        self.stall(401, "application/json", b'{"result":false,')

    # Redirects of the log-in: within the service, to another host, in a loop.
    def scenario_redir_same(self, endpoint, query, body):
        self.redirect(307, "/ok/apis/public/" + endpoint)

    def scenario_redir_see_other(self, endpoint, query, body):
        self.redirect(303, "/ok/apis/public/" + endpoint)

    def scenario_redir_other(self, endpoint, query, body):
        port = self.server.server_address[1]
        self.redirect(307, "http://localhost:%d/ok/apis/public/%s" % (port, endpoint))

    def scenario_redir_loop(self, endpoint, query, body):
        self.redirect(302, self.path)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that stops reading early (it skips bodies it does not want) is no fault.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--testdata", required=True)
    ap.add_argument("--control", required=True)
    args = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(args)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
