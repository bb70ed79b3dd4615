"""What the double knows: fixture accounts, scripted replies waiting to be used, and every request it saw."""

import copy
import json
import os

FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")


def load_fixture(name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        return json.load(f)


class Script:
    """One scripted reply. `times` <= 0 means it stays until the scripts are cleared. With `after` (a path), it
    waits until a request to that path has been answered with a 2xx status."""

    def __init__(self, spec):
        self.spec = spec
        self.method = spec.get("method", "*").upper()
        self.path = spec["path"]
        self.origin = spec.get("origin")  # "backend", "meetings" or None for both
        self.remaining = int(spec.get("times", 1))
        self.after = spec.get("after")

    def matches(self, origin, method, path):
        if self.after:
            return False
        if self.origin and self.origin != origin:
            return False
        if self.method != "*" and self.method != method:
            return False
        if self.path.endswith("*"):
            return path.startswith(self.path[:-1])
        return path == self.path

    def take(self):
        if self.remaining > 0:
            self.remaining -= 1
        return self.spec


class DoubleState:
    def __init__(self):
        self.reset()

    def reset(self):
        """Back to the fixture accounts with nothing scripted, suspended or recorded."""
        self.accounts = copy.deepcopy(load_fixture("accounts.json")["accounts"])
        self.scripts = []
        self.requests = []
        self.refused = []  # one line per request that was not in its route's form
        self.suspended = {}  # user id -> the reply every request with that account's token gets
        # Every token ever handed out, revoked ones too -> its account's user id.
        self.token_owners = {a["user"]["token"]: a["user"]["id"] for a in self.accounts}
        self._seq = 0

    # -- accounts
    def user_by_email(self, email):
        for a in self.accounts:
            if a["user"]["email"].lower() == (email or "").lower():
                return a
        return None

    def user_by_token(self, token):
        if not token:
            return None
        for a in self.accounts:
            if a["user"].get("token") == token:
                return a["user"]
        return None

    def user_by_id(self, user_id):
        for a in self.accounts:
            if a["user"]["id"] == user_id:
                return a["user"]
        return None

    def set_billing(self, user_id, reply):
        """`reply` ({"status", "json"}) answers every request of the account from now on; None lifts it."""
        if self.user_by_id(user_id) is None:
            return False
        if reply is None:
            self.suspended.pop(user_id, None)
        else:
            self.suspended[user_id] = reply
        return True

    def suspension_for(self, token):
        user = self.user_by_token(token)
        return self.suspended.get(user["id"]) if user else None

    def set_token(self, user_id, token):
        user = self.user_by_id(user_id)
        if user is None:
            return False
        user["token"] = token
        self.token_owners[token] = user_id
        return True

    def require_office_choice(self, user_id):
        """The account's session has no office until the client chooses one."""
        user = self.user_by_id(user_id)
        if user is None:
            return False
        user["active_office_id"] = None
        user["needs_office_selection"] = True
        return True

    def set_softphone(self, user_id, extension_route, softphone_password):
        """The account's SIP extension and password, as a SIP server of the same run knows them."""
        user = self.user_by_id(user_id)
        if user is None:
            return False
        user["extension_route"] = extension_route
        user["softphone_password"] = softphone_password
        return True

    def grant_permissions(self, user_id, permissions):
        """Adds permissions to the account's role (a demo run shows every area to each account)."""
        user = self.user_by_id(user_id)
        if user is None:
            return False
        granted = user.setdefault("role", {}).setdefault("permissions", [])
        granted.extend(p for p in permissions if p not in granted)
        return True

    # -- scripts
    def add_script(self, spec):
        self.scripts.append(Script(spec))

    def peek_script(self, origin, method, path):
        """The scripted answer the next matching request would take, leaving it in place."""
        return next((s.spec for s in self.scripts if s.matches(origin, method, path)), None)

    def take_script(self, origin, method, path):
        for s in self.scripts:
            if s.matches(origin, method, path):
                spec = s.take()
                if int(spec.get("times", 1)) > 0 and s.remaining == 0:
                    self.scripts.remove(s)
                return spec
        return None

    def answered(self, path, status):
        """Arms the scripts that wait for a successful request to `path`."""
        if 200 <= status < 300:
            for s in self.scripts:
                if s.after == path:
                    s.after = None

    # -- record
    def foreign_token_requests(self):
        """The recorded requests for an organisation's data that did not carry the token of an account of that
        organisation (a revoked token of such an account still counts as its own): another account's, an
        unknown one, or none."""
        foreign = []
        for entry in self.requests:
            parts = entry["path"].split("/")
            if len(parts) < 4 or parts[1] != "api" or parts[2] != "organization":
                continue
            auth = entry["headers"].get("Authorization", "")
            token = auth[len("Bearer "):].strip() if auth.startswith("Bearer ") else ""
            owner = self.user_by_id(self.token_owners.get(token))
            if owner is None or str(owner.get("organization_id")) != parts[3]:
                foreign.append(entry)
        return foreign

    def refuse(self, entry, line):
        entry["refused"] = line
        self.refused.append(line)

    def record(self, entry):
        self._seq += 1
        entry["seq"] = self._seq
        self.requests.append(entry)
        return entry
