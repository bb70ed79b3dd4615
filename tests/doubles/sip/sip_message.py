"""SIP message text for the Python doubles (the user agent sip_peer.py and the PBX double): reading a message,
writing requests and responses, and answering a digest challenge."""

import hashlib
import random
import re
import string


def token(n=10):
    return "".join(random.choice(string.ascii_lowercase + string.digits) for _ in range(n))


class Message:
    """A SIP message read from text: start line, headers in order (names lower-cased), body."""

    def __init__(self, text):
        self.text = text
        head, _, self.body = text.partition("\r\n\r\n")
        lines = head.split("\r\n")
        self.start = lines[0]
        self.headers = []
        for line in lines[1:]:
            if ":" in line:
                name, _, value = line.partition(":")
                self.headers.append((name.strip().lower(), value.strip()))
        parts = self.start.split(" ", 2)
        self.is_request = not self.start.startswith("SIP/2.0")
        self.method = parts[0] if self.is_request else self.cseq()[1]
        self.code = None if self.is_request else int(parts[1])
        self.ruri = parts[1] if self.is_request else None

    def all(self, name):
        return [v for n, v in self.headers if n == name]

    def get(self, name, default=""):
        values = self.all(name)
        return values[0] if values else default

    def cseq(self):
        number, _, method = self.get("cseq").partition(" ")
        return int(number), method.strip()

    def tag(self, name):
        m = re.search(r";\s*tag=([^;>\s]+)", self.get(name))
        return m.group(1) if m else None

    def uri_of(self, name):
        value = self.get(name)
        m = re.search(r"<([^>]+)>", value)
        return m.group(1) if m else value.split(";")[0]

    def user_of(self, name):
        """The user part of the URI of a header (the Request-URI for "ruri")."""
        uri = self.ruri if name == "ruri" else self.uri_of(name)
        m = re.match(r"sips?:([^@;>]*)@", uri or "")
        return m.group(1) if m else ""

    def record_routes(self):
        routes = []
        for value in self.all("record-route"):
            routes.extend(v.strip() for v in value.split(","))
        return routes


class Dialog:
    def __init__(self, call_id, local_uri, local_tag, remote_uri, remote_tag, target, routes, cseq):
        self.call_id, self.local_uri, self.local_tag = call_id, local_uri, local_tag
        self.remote_uri, self.remote_tag, self.target, self.routes, self.cseq = remote_uri, remote_tag, target, routes, cseq


def content_type_of(body, content_type):
    return content_type or ("application/sdp" if body else "")


def request(method, ruri, headers, body="", content_type=None):
    lines = ["%s %s SIP/2.0" % (method, ruri)] + list(headers)
    kind = content_type_of(body, content_type)
    if body and kind:
        lines.append("Content-Type: " + kind)
    lines.append("Content-Length: %d" % len(body.encode()))
    return "\r\n".join(lines) + "\r\n\r\n" + body


def response(req, code, reason, to_tag=None, extra=(), body="", content_type=None):
    lines = ["SIP/2.0 %d %s" % (code, reason)]
    lines += ["Via: " + v for v in req.all("via")]
    if req.method == "INVITE" and 100 < code < 300:
        lines += ["Record-Route: " + r for r in req.all("record-route")]
    to = req.get("to")
    if to_tag and req.tag("to") is None:
        to += ";tag=" + to_tag
    lines += ["From: " + req.get("from"), "To: " + to, "Call-ID: " + req.get("call-id"), "CSeq: " + req.get("cseq")]
    lines += list(extra)
    kind = content_type_of(body, content_type)
    if body and kind:
        lines.append("Content-Type: " + kind)
    lines.append("Content-Length: %d" % len(body.encode()))
    return "\r\n".join(lines) + "\r\n\r\n" + body


def in_dialog_headers(dialog, method, via, contact):
    """The headers of a request inside `dialog` (its CSeq already counted)."""
    headers = ["Via: " + via] + ["Route: " + r for r in dialog.routes]
    headers += ["Max-Forwards: 70", "To: <%s>;tag=%s" % (dialog.remote_uri, dialog.remote_tag),
                "From: <%s>;tag=%s" % (dialog.local_uri, dialog.local_tag), "Call-ID: " + dialog.call_id,
                "CSeq: %d %s" % (dialog.cseq, method), "Contact: " + contact]
    return headers


def digest_authorization(challenge, user, password, method, uri):
    params = dict(re.findall(r'(\w+)="?([^",]+)"?', challenge))
    realm, nonce = params["realm"], params["nonce"]
    ha1 = hashlib.md5(("%s:%s:%s" % (user, realm, password)).encode()).hexdigest()
    ha2 = hashlib.md5(("%s:%s" % (method, uri)).encode()).hexdigest()
    value = 'Digest username="%s", realm="%s", nonce="%s", uri="%s"' % (user, realm, nonce, uri)
    if "qop" in params:
        cnonce, nc = token(8), "00000001"
        digest = hashlib.md5(("%s:%s:%s:%s:auth:%s" % (ha1, nonce, nc, cnonce, ha2)).encode()).hexdigest()
        value += ', qop=auth, nc=%s, cnonce="%s"' % (nc, cnonce)
    else:
        digest = hashlib.md5(("%s:%s:%s" % (ha1, nonce, ha2)).encode()).hexdigest()
    value += ', response="%s", algorithm=MD5' % digest
    if "opaque" in params:
        value += ', opaque="%s"' % params["opaque"]
    return value
