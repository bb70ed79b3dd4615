"""The form of every request the service accepts: method, path, query parameters, content type, body fields
(names, types, the required ones) and the headers it reads. A request in any other form is refused with the
status the service gives, and the difference is kept (DoubleState.refused) and logged, so that the test
case that sent it fails.

Notation. A query or body field name ending in "?" is optional; every field not named is refused. Body types:
STR, INT, BOOL, NUM, B64 (standard base64 text), ANY, Null(t) (t or null), [t] (a list of t), {...} (an
object of those fields), OneOf(t, ...). Query values are texts: QINT (an integer), QTEXT (any text), QTRUE
(only "true"), Op("eq", QINT) (an operator, ":" and an operand), QJSON (JSON text), QISO (a zoned date and
time); Many(q) allows the key more than once."""

import base64
import binascii
import datetime
import json
import re
import sys

STR, INT, BOOL, NUM, ANY, B64 = "text", "integer", "boolean", "number", "any", "base64 text"
QINT, QTEXT, QTRUE, QJSON, QISO = "integer", "text", "true", "JSON text", "zoned date and time"


class Null:
    def __init__(self, kind):
        self.kind = kind


class OneOf:
    def __init__(self, *kinds):
        self.kinds = kinds


class Op:
    def __init__(self, op, operand):
        self.op, self.operand = op, operand


class Many:
    def __init__(self, kind):
        self.kind = kind


ANY_QUERY = "any query"
EMPTY_OBJECT = {}  # a JSON body that is an object with no fields


class Form:
    """One route. `json` is the body's fields (a dict, or a list of dicts when the route takes one of several
    bodies); `multipart` the part names (a name ending in "?" optional, "*" after it repeatable) with whether
    each is a file; neither: no body. `token` "required", "none" (sent without one) or "any"."""

    def __init__(self, method, path, query=None, json=None, multipart=None, token="required", headers=None):
        self.method = method
        self.path = path
        self.regex = re.compile("^" + re.sub(r"\{(\w+)(?::int)?\}",
                                             lambda m: r"(?P<%s>\d+)" % m.group(1) if m.group(0).endswith(":int}")
                                             else r"(?P<%s>[^/]+)" % m.group(1), path) + "$")
        self.query = query or {}
        self.json = json
        self.multipart = multipart
        self.token = token
        self.headers = headers or {}


ORG = "/api/organization/{org:int}"
MEET_ORG = ORG + "/meetings"
MEET = "/api/meet/{slug}"

PAGE = {"page?": QINT, "limit?": QINT}
CONTACT_BODY = {"name": STR, "phone_number": STR, "user_id": Null(INT), "did_id": Null(INT), "active": BOOL}
MEMBER = {"user_id": INT, "email?": STR}
CALENDAR_EVENT = {"type": STR, "title": STR, "description": STR, "event_start": STR, "event_end": STR,
                  "meeting_link?": STR, "members?": [MEMBER], "contact_id?": INT, "contact_number?": STR}
ATTACHMENT = {"name": STR, "type": STR, "data": B64}

FORMS = [
    # Sign-in, profile and account.
    Form("POST", "/api/auth/login", json={"email": STR, "password": STR, "persist_token": BOOL}, token="none"),
    Form("POST", "/api/auth/logout"),
    Form("POST", "/api/auth/forgot-password", json={"email": STR}, token="none"),
    Form("GET", "/api/auth/me"),
    Form("PATCH", "/api/auth/profile", json=[{"name": STR, "timezone": STR}, {"agent_state": STR}, {"timezone": STR}]),
    Form("POST", "/api/auth/select-office", json={"office_id": INT}),
    Form("POST", "/api/auth/change-password", json={"current_password": STR, "new_password": STR}),
    Form("DELETE", "/api/auth/account"),

    # SMS, team chat, read receipts.
    Form("GET", ORG + "/sms", query={"sort": QTEXT, "limit": QINT, "page?": QINT, "filter[did_id]?": Op("eq", QINT)}),
    Form("POST", ORG + "/sms", json={"contact_id": INT, "did_id": INT}),
    Form("GET", ORG + "/sms/sender-eligibility", query={"did_ids": Many(QINT)}),
    Form("GET", ORG + "/sms/{id:int}"),
    Form("POST", ORG + "/sms/{id:int}/read"),
    Form("POST", ORG + "/sms/{id:int}/send", json=[{"body": STR}, {"body": STR, "attachments": [ATTACHMENT]}]),
    Form("GET", ORG + "/team-chat", query={"sort": QTEXT, "limit?": QINT, "page?": QINT}),
    Form("POST", ORG + "/team-chat", json={"participant_ids": [INT], "name?": STR}),
    Form("GET", ORG + "/team-chat/users", query={"filter[id]?": Op("ne", QINT), "page": QINT, "limit": QINT}),
    Form("GET", ORG + "/team-chat/{id:int}"),
    Form("POST", ORG + "/team-chat/{id:int}/read"),
    Form("POST", ORG + "/team-chat/{id:int}/send", json=[{"body": STR}, {"body": STR, "attachments": [ATTACHMENT]}]),
    Form("POST", ORG + "/fax/{id:int}/read"),

    # Voicemail and call records.
    Form("GET", ORG + "/voicemail", query={"sort": QTEXT, "limit": QINT, "filter[phone_number]?": Op("eq", QTEXT)}),
    Form("PATCH", ORG + "/voicemail/{id:int}/mark-read", json=EMPTY_OBJECT),
    Form("POST", ORG + "/voicemail/mark-all-read", json={"phone_number": STR}),
    Form("POST", ORG + "/voicemail/{id:int}/media/{media:int}/transcribe", query={"force?": QTRUE}),
    # The call-record refresh of the telephony engine asks with the user filter alone, or with nothing.
    Form("GET", ORG + "/cdr", query={"sort?": QTEXT, "limit?": QINT, "filter[user_id]?": Op("eq", QINT),
                                     "filter[phone_number]?": Op("eq", QTEXT)}),
    Form("PATCH", ORG + "/cdr/{id:int}", json={"is_starred?": BOOL, "is_spam?": BOOL}),

    # Contacts and notes.
    Form("GET", ORG + "/contact", query={"page?": QINT}),
    Form("POST", ORG + "/contact", json=CONTACT_BODY),
    Form("PUT", ORG + "/contact/{id:int}", json=CONTACT_BODY),
    Form("GET", ORG + "/note", query={"contact_id?": QINT, "phone_number?": QTEXT, "page": QINT, "limit": QINT}),
    Form("POST", ORG + "/note", json=[{"content": STR, "contact_id": INT}, {"content": STR, "phone_number": STR}]),
    Form("DELETE", ORG + "/note/{id:int}"),

    # Telephony.
    Form("POST", ORG + "/call/answered", json={"fcm_token": STR, "call_id": STR, "account_user_id": INT}),
    Form("POST", ORG + "/webhook/dispatch", json={"event": STR, "payload": {"user": Null(ANY), "did": ANY}}),

    # Fax.
    Form("GET", ORG + "/fax", query={"limit": QINT, "page": QINT, "sort": QTEXT}),
    Form("POST", ORG + "/fax", json=[{"did_id": INT, "contact_id": INT}, {"did_id": INT, "to": STR}]),
    Form("GET", ORG + "/fax/{id:int}"),
    Form("DELETE", ORG + "/fax/{id:int}"),
    Form("POST", ORG + "/fax/{id:int}/send", multipart={"files*": True}),
    Form("POST", ORG + "/fax/{id:int}/messages/{message:int}/retry"),
    Form("DELETE", ORG + "/fax/{id:int}/messages/{message:int}"),
    Form("GET", ORG + "/fax/{id:int}/messages/{message:int}/file"),

    # Calendar.
    Form("GET", ORG + "/calendar-event", query={"page": QINT, "limit": QINT}),
    Form("POST", ORG + "/calendar-event", json=CALENDAR_EVENT),
    Form("GET", ORG + "/calendar-event/member-availability", query={"start": QISO, "end": QISO, "members": QJSON}),
    Form("PUT", ORG + "/calendar-event/{id:int}", json=CALENDAR_EVENT),
    Form("DELETE", ORG + "/calendar-event/{id:int}"),

    # Preferences.
    Form("GET", ORG + "/preferences"),
    Form("PATCH", ORG + "/preferences", json=[{"voicemail_to_text": BOOL}, {"voicemail_distribution_lists": [INT]},
                                              {"voicemail_shared": [STR]}]),
    Form("GET", ORG + "/preferences/visible-settings", query={"device": QTEXT}),
    Form("GET", ORG + "/preferences/voicemail-distribution/candidates"),
    Form("POST", ORG + "/preferences/voicemail-greeting", multipart={"file": True}),
    Form("DELETE", ORG + "/preferences/voicemail-greeting"),
    # The greeting URL the double hands out, on its media store.
    Form("GET", ORG + "/preferences/voicemail-greeting/file", query=ANY_QUERY, token="any"),

    # Meetings (on the meetings origin).
    Form("GET", MEET_ORG, query={"page": QINT, "limit": QINT, "status": QTEXT}),
    Form("POST", MEET_ORG + "/instant", json={"title": STR}),
    Form("POST", MEET_ORG + "/schedule",
         json={"title": STR, "scheduled_at": STR, "passcode": Null(STR),
               "invites": [{"email": Null(STR), "user_id": Null(INT)}],
               "settings": {"waiting_room": BOOL, "allow_guests": BOOL, "allow_screen_share": BOOL,
                            "mute_on_entry": BOOL, "max_participants": INT}}),
    Form("GET", MEET_ORG + "/{id:int}"),
    Form("GET", MEET_ORG + "/{id:int}/waiting"),
    Form("POST", MEET_ORG + "/{id:int}/participants/admit", json={"identity": STR}),
    Form("POST", MEET_ORG + "/{id:int}/cancel"),
    Form("POST", MEET_ORG + "/{id:int}/complete"),
    Form("POST", MEET_ORG + "/{id:int}/recording/start"),
    Form("POST", MEET_ORG + "/{id:int}/recording/stop"),
    Form("GET", MEET_ORG + "/{id:int}/recording/url"),
    # Where the recording URLs that the double hands out point: its media store, whose knobs ("cut") and
    # missing files are the tests' own.
    Form("GET", "/api/meetings/{folder}/{name}", query=ANY_QUERY, token="any"),
    Form("POST", MEET + "/join/host", json={"passcode?": STR}),
    Form("POST", MEET + "/join", json={"guest_name": STR, "passcode?": STR}, token="any"),
    Form("POST", MEET + "/exchange", json={"join_code": STR}, token="any"),
    Form("GET", MEET + "/admission", query={"identity": QTEXT}, token="none", headers={"X-Meet-Join-Proof?": QTEXT}),
    Form("POST", MEET + "/leave", json={"identity": STR, "join_proof?": STR}, token="none"),
    Form("GET", MEET + "/info", token="any"),
]


def kind_name(kind):
    if isinstance(kind, Null):
        return kind_name(kind.kind) + " or null"
    if isinstance(kind, OneOf):
        return " or ".join(kind_name(k) for k in kind.kinds)
    if isinstance(kind, list):
        return "list"
    if isinstance(kind, dict):
        return "object"
    return kind


def type_error(value, kind, where):
    """None when `value` has the type `kind`, else what differs."""
    if isinstance(kind, Null):
        return None if value is None else type_error(value, kind.kind, where)
    if isinstance(kind, OneOf):
        if any(type_error(value, k, where) is None for k in kind.kinds):
            return None
        return f"{where} must be {kind_name(kind)}"
    if kind == ANY:
        return None
    if isinstance(kind, list):
        if not isinstance(value, list):
            return f"{where} must be a list"
        for i, item in enumerate(value):
            error = type_error(item, kind[0], f"{where}[{i}]")
            if error:
                return error
        return None
    if isinstance(kind, dict):
        if not isinstance(value, dict):
            return f"{where} must be an object"
        return fields_error(value, kind, where + ".")
    ok = {
        STR: isinstance(value, str),
        INT: isinstance(value, int) and not isinstance(value, bool),
        NUM: isinstance(value, (int, float)) and not isinstance(value, bool),
        BOOL: isinstance(value, bool),
        B64: isinstance(value, str) and is_base64(value),
    }[kind]
    return None if ok else f"{where} must be {kind_name(kind)}, not {json.dumps(value)[:40]}"


def is_base64(text):
    try:
        base64.b64decode(text, validate=True)
        return True
    except (binascii.Error, ValueError):
        return False


def fields_error(body, fields, prefix=""):
    names = {n.rstrip("?"): n.endswith("?") for n in fields}
    for name in body:
        if name not in names:
            return f"field {prefix}{name} is not one the route takes"
    for name, optional in names.items():
        if name not in body:
            if not optional:
                return f"field {prefix}{name} is missing"
            continue
        kind = fields[name + "?" if optional else name]
        error = type_error(body[name], kind, f"field {prefix}{name}")
        if error:
            return error
    return None


def query_value_error(value, kind, name):
    if isinstance(kind, Op):
        if not value.startswith(kind.op + ":"):
            return f"query {name} must be {kind.op}:{kind.operand}, not {value!r}"
        return query_value_error(value[len(kind.op) + 1:], kind.operand, name)
    if kind == QINT and not re.fullmatch(r"-?\d+", value):
        return f"query {name} must be an integer, not {value!r}"
    if kind == QTRUE and value != "true":
        return f"query {name} must be true, not {value!r}"
    if kind == QJSON:
        try:
            json.loads(value)
        except ValueError:
            return f"query {name} must be JSON text"
    if kind == QISO:
        try:
            parsed = datetime.datetime.fromisoformat(value.replace("Z", "+00:00"))
        except ValueError:
            return f"query {name} must be a date and time, not {value!r}"
        if parsed.tzinfo is None:
            return f"query {name} must name its zone, not {value!r}"
    return None


def query_error(query, fields):
    if fields == ANY_QUERY:
        return None
    names = {n.rstrip("?"): n for n in fields}
    for name in query.keys():
        if name not in names:
            return f"query {name} is not one the route takes"
    for name, spelled in names.items():
        values = query.getall(name, [])
        if not values:
            if not spelled.endswith("?"):
                return f"query {name} is missing"
            continue
        kind = fields[spelled]
        if isinstance(kind, Many):
            kind = kind.kind
        elif len(values) > 1:
            return f"query {name} is given {len(values)} times"
        for value in values:
            error = query_value_error(value, kind, name)
            if error:
                return error
    return None


def parts_error(parts, fields):
    names = {n.rstrip("?*"): n for n in fields}
    seen = {}
    for part in parts:
        name = part["name"]
        if name not in names:
            return 422, f"part {name} is not one the route takes"
        if fields[names[name]] and not part.get("filename"):
            return 422, f"part {name} must be a file"
        seen[name] = seen.get(name, 0) + 1
    for name, spelled in names.items():
        if seen.get(name, 0) == 0 and "?" not in spelled:
            return 422, f"part {name} is missing"
        if seen.get(name, 0) > 1 and "*" not in spelled:
            return 422, f"part {name} is given {seen[name]} times"
    return None


def body_error(form, request, raw, parts):
    """(status, what differs) for the body, or None."""
    ctype = request.content_type if raw else ""
    if form.multipart is not None:
        if not ctype.startswith("multipart/form-data"):
            return 415, f"content type must be multipart/form-data, not {ctype or 'none'}"
        return parts_error(parts or [], form.multipart)
    if form.json is None:
        if raw:
            return 422, f"the route takes no body, got {ctype or 'one'} of {len(raw)} bytes"
        return None
    if ctype != "application/json":
        return 415, f"content type must be application/json, not {ctype or 'none'}"
    try:
        body = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return 400, "the body is not JSON"
    if not isinstance(body, dict):
        return 422, "the body must be a JSON object"
    alternatives = form.json if isinstance(form.json, list) else [form.json]
    errors = [fields_error(body, fields) for fields in alternatives]
    if all(errors):
        # The alternative whose field names all match names what is wrong, then one that only lacks a field.
        return 422, min(errors, key=lambda e: 2 if "not one the route takes" in e else 1 if "missing" in e else 0)
    return None


def header_error(form, request):
    auth = request.headers.get("Authorization")
    if form.token == "required" and not auth:
        return 401, "header Authorization is missing"
    if form.token == "none" and auth is not None:
        return 400, "header Authorization is sent to a route that takes none"
    if auth is not None and not auth.startswith("Bearer "):
        return 401, "header Authorization must be a bearer token"
    for name, kind in form.headers.items():
        if not name.endswith("?") and name not in request.headers:
            return 400, f"header {name} is missing"
    return None


def forms_for(path):
    return [f for f in FORMS if f.regex.match(path)]


def check(request, raw, parts):
    """(status, what differs) when the request is not in the form of its route, else None. A path no route
    has gives (404, ...), unless it is one the double only scripts."""
    path = request.path
    forms = forms_for(path)
    if not forms:
        return 404, f"no route {path}"
    form = next((f for f in forms if f.method == request.method), None)
    if form is None:
        return 405, f"method {request.method} is not one of {', '.join(sorted({f.method for f in forms}))}"
    refusal = header_error(form, request)
    if refusal:
        return refusal
    error = query_error(request.query, form.query)
    if error:
        return 422, error
    return body_error(form, request, raw, parts)


def refusal_line(request, status, reason):
    return f"refused {request.method} {request.path_qs}: {status} {reason}"


def log(line):
    print("[double] " + line, file=sys.stderr, flush=True)
