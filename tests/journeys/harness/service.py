"""The transcription and chat services on 127.0.0.1, as the application reaches them through
VELORY_GROQ_BASE_URL and VELORY_OPENAI_BASE_URL.

Every request is recorded (path, headers, form fields, the uploaded audio, the JSON body) and
answered by the journey's responder: a text, an HTTP status, an answer held back until the
journey releases it (or the service closes), a connection dropped mid-answer. `refuse()`
closes the listening port so that connecting is refused, `accept()` opens it again on the same
port. Anything else (the connection warm-up's HEAD, a model hub's GET) gets 404 or 200 as the
journey set, and is recorded too.

One thread per connection; the recorded lists are guarded by one condition, on which the
journey waits for a request to arrive.
"""

import email.parser
import email.policy
import http.server
import json
import socket
import sys
import threading
from dataclasses import dataclass, field

from . import waiting


@dataclass
class Reply:
    """What one request is answered with."""

    text: str = ""
    status: int = 200
    body: bytes | None = None  # raw body; default: {"text": text} or the chat answer
    hold: bool = False  # answer only once the journey calls release() (or the service stops)
    drop: bool = False  # announce a body, send part of it, hang up

    @staticmethod
    def failure(status, message="failure"):
        return Reply(status=status, body=json.dumps({"error": {"message": message}}).encode())


@dataclass
class Request:
    number: int
    method: str
    path: str
    headers: dict
    body: bytes
    fields: dict = field(default_factory=dict)  # form fields, texts
    files: dict = field(default_factory=dict)  # form files, bytes
    answered: bool = False

    @property
    def audio(self):
        """The uploaded WAV file, as bytes."""
        return self.files.get("file", b"")

    @property
    def json(self):
        try:
            return json.loads(self.body)
        except ValueError:
            return None


def _parse_multipart(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    fields, files = {}, {}
    if not message.is_multipart():
        return fields, files
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        payload = part.get_payload(decode=True) or b""
        if part.get_filename() is not None:
            files[name] = payload
        else:
            fields[name] = payload.decode("utf-8", "replace")
    return fields, files


def chat_answer(content):
    return json.dumps({"choices": [{"index": 0, "finish_reason": "stop",
                                    "message": {"role": "assistant", "content": content}}]}).encode()


class Service:
    """Start with Service(); stop with close(). `url` is the base the variables take."""

    def __init__(self):
        self._changed = threading.Condition()
        self._requests = []
        self._released = threading.Event()
        self._closing = False
        self._connections = set()
        # Default answers: transcription and chat give "ok"; anything else 404.
        self.transcribe = lambda request: Reply(text="ok")
        self.chat = lambda request: Reply(body=chat_answer(request.json["messages"][-1]["content"]
                                                           if request.json else "ok"))
        self.other = lambda request: Reply(status=404, body=b"not here")
        self._server = self._make_server(0)
        self.port = self._server.server_address[1]
        self._thread = None
        self._serve()

    # -- what the journey sets and reads -----------------------------------------------------

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def answer_transcriptions(self, *replies):
        """The n-th transcription request gets the n-th reply, the last one repeating. A reply
        may be a text, a Reply, or a function of the Request giving either."""
        answers = list(replies)
        count = [0]

        def responder(request):
            with self._changed:
                index = min(count[0], len(answers) - 1)
                count[0] += 1
            answer = answers[index]
            if callable(answer):
                answer = answer(request)
            return answer if isinstance(answer, Reply) else Reply(text=answer)

        self.transcribe = responder

    def serve_file(self, name, path):
        """GET of any path ending in /name answers with the file: a model hub on loopback."""
        previous = self.other

        def other(request):
            if request.method == "GET" and request.path.split("?")[0].endswith("/" + name):
                with open(path, "rb") as data:
                    return Reply(body=data.read())
            return previous(request)

        self.other = other

    def requests(self, kind="transcription"):
        with self._changed:
            return [r for r in self._requests if _kind(r.path) == kind]

    def wait_for_requests(self, count, kind="transcription", answered=False, limit=120):
        """Waits until `count` requests of the kind arrived (or were answered in full)."""
        def enough():
            found = [r for r in self._requests if _kind(r.path) == kind and (r.answered or not answered)]
            return found if len(found) >= count else None

        with self._changed:
            return waiting.on_condition(self._changed, enough, limit,
                                        f"{count} {kind} request(s){' answered' if answered else ''}"
                                        f" at the loopback service (seen: {len(self._requests)})")

    def release(self):
        """Lets every held answer go."""
        self._released.set()

    def refuse(self):
        """Closes the port and every open connection: from now on connecting is refused (a
        kept-alive connection would otherwise still reach the old server)."""
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()
        with self._changed:
            for connection in list(self._connections):
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def accept(self):
        """Opens the port again after refuse()."""
        self._server = self._make_server(self.port)
        self._serve()

    def close(self):
        self._closing = True
        self._released.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()

    # -- the server --------------------------------------------------------------------------

    def _serve(self):
        self._thread = threading.Thread(target=self._server.serve_forever, name="journey-service", daemon=True)
        self._thread.start()

    def _make_server(self, port):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                with service._changed:
                    service._connections.add(self.connection)

            def finish(self):
                with service._changed:
                    service._connections.discard(self.connection)
                try:
                    super().finish()
                except OSError:
                    pass

            def _handle(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(0, self.command, self.path, {k.lower(): v for k, v in self.headers.items()}, body)
                content_type = self.headers.get("Content-Type", "")
                if content_type.startswith("multipart/form-data"):
                    request.fields, request.files = _parse_multipart(content_type, body)
                with service._changed:
                    request.number = len(service._requests)
                    service._requests.append(request)
                    service._changed.notify_all()
                kind = _kind(self.path)
                responder = {"transcription": service.transcribe, "chat": service.chat}.get(kind, service.other)
                if self.command == "HEAD":
                    reply = Reply(status=200, body=b"")
                else:
                    reply = responder(request)
                if reply.hold:
                    while not service._released.wait(0.1):
                        pass
                if reply.body is not None:
                    payload = reply.body
                elif kind == "chat":
                    payload = chat_answer(reply.text)
                else:
                    payload = json.dumps({"text": reply.text}).encode()
                try:
                    self._answer(reply, payload)
                except OSError:
                    pass  # the client gave up waiting: what it saw is the journey's concern
                finally:
                    with service._changed:
                        request.answered = True
                        service._changed.notify_all()

            def _answer(self, reply, payload):
                self.send_response(reply.status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                if self.command == "HEAD":
                    return
                if reply.drop:
                    self.wfile.write(payload[: len(payload) // 2])
                    self.wfile.flush()
                    self.connection.shutdown(socket.SHUT_RDWR)
                    self.close_connection = True
                else:
                    self.wfile.write(payload)

            do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = _handle

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def handle_error(self, request, client_address):
                # A client that hung up (a timeout it ran into, the port refused under it) is
                # what some journeys arrange; anything else is printed as usual.
                if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
                    super().handle_error(request, client_address)

        return Server(("127.0.0.1", port), Handler)


def _kind(path):
    path = path.split("?")[0]
    if path.endswith("/audio/transcriptions"):
        return "transcription"
    if path.endswith("/chat/completions"):
        return "chat"
    return "other"
