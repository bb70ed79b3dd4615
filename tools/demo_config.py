#!/usr/bin/python3
"""Prepares one demo run of tools/run from the backend double's ready line: gives every demo account its
extension and a SIP password made for this run (in the double's data), makes a TURN user for this run, and
writes into the run's folder the program's configuration and the two servers' configurations. These
secrets exist only in that folder; nothing is printed but the sign-in list."""

import json
import secrets
import sys
import urllib.request


def post(url, body):
    request = urllib.request.Request(url, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as reply:
        reply.read()


# Times are minutes from the start of the run.
DEMO_EVENTS = [
    {"type": "meeting", "title": "Team stand-up", "start_in_minutes": 4, "duration_minutes": 15,
     "description": "Daily check-in", "members": []},
    {"type": "callback", "title": "Call back Jordan", "start_in_minutes": 90, "contact_number": "+15125550188"},
    {"type": "task", "title": "Send the weekly report", "start_in_minutes": 24 * 60 + 60, "duration_minutes": 60},
]


def main():
    info, state, fixtures, kamailio_cfg = json.loads(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    accounts = json.load(open(fixtures))["accounts"]
    users = []
    for account in accounts:
        user = account["user"]
        password = secrets.token_urlsafe(18)
        post(info["control"] + "/accounts/softphone",
             {"user_id": user["id"], "extension_route": user["extension_route"], "softphone_password": password})
        # The SIP user the program registers as: organisation code and extension in capitals.
        users.append((f"{user['organization']['code']}_{user['extension_route']}".upper(), password))

    # A few calendar events per organisation, one due four minutes after start so that a reminder shows.
    for organization_id in sorted({account["user"]["organization_id"] for account in accounts}):
        post(info["control"] + "/calendar/events", {"organization_id": organization_id, "events": DEMO_EVENTS})

    # Each organisation's meetings: two upcoming ones and a history of several pages, hosted by its first account.
    hosts = {}
    for account in accounts:
        hosts.setdefault(account["user"]["organization_id"], account["user"])
    for organization_id, host in sorted(hosts.items()):
        post(info["control"] + "/meetings/demo", {"organization_id": organization_id,
                                                  "host": {k: host[k] for k in ("id", "name", "email")}})

    # Conversations enough to scroll through, for every account that may read SMS.
    for account in accounts:
        user = account["user"]
        if "sms.read" in user["role"]["permissions"]:
            post(info["control"] + "/messaging/demo", {"organization_id": user["organization_id"], "user_id": user["id"]})
    # The fax page of the first account: two lines, one of them blocked, and a few conversations.
    first = accounts[0]["user"]
    post(info["control"] + "/fax/demo", {"org": first["organization_id"], "user_id": first["id"]})
    # A few notes on the first demo contacts and numbers of every organisation.
    for account in accounts:
        user = account["user"]
        post(info["control"] + "/notes/demo", {"org": user["organization_id"], "user_id": user["id"]})

    turn_user, turn_credential = "demo-" + secrets.token_hex(4), secrets.token_urlsafe(24)
    config = {
        "backend_origin": info["backend_origin"],
        "meetings_origin": info["meetings_origin"],
        "media_origin": info["backend_origin"],
        "sip": {"ws_host": "localhost", "ws_port": 4443},
        "turn": {"host": "localhost", "port": 3478, "username": turn_user, "credential": turn_credential},
        "extra_ca_certificates": info["ca"],
    }
    with open(f"{state}/config.json", "w") as f:
        json.dump(config, f, indent=2)
    # The servers read these secrets from files in the run's private folder, never from their command lines.
    # The SIP server of the double's tests knows three users; its configuration takes them as defines.
    with open(f"{state}/kamailio.cfg", "w") as f:
        f.write("#!KAMAILIO\n")
        f.write(f'#!define TLS_CERT "{info["sip_cert"]}"\n#!define TLS_KEY "{info["sip_key"]}"\n')
        f.write(f'#!define DB_URL "text://{state}/kamailio-db"\n')
        # Whatever is not a registered user goes to the PBX double.
        f.write('#!define PBX "sip:127.0.0.1:5080"\n')
        for i, (name, password) in enumerate(users[:3], start=1):
            f.write(f'#!define USER{i} "{name}"\n#!define PASSWORD{i} "{password}"\n')
        f.write(f'import_file "{kamailio_cfg}"\n')
    with open(f"{state}/turnserver.conf", "w") as f:
        f.write(f"lt-cred-mech\nuser={turn_user}:{turn_credential}\n")
    with open(f"{state}/pbx-turn.json", "w") as f:
        json.dump({"user": turn_user, "password": turn_credential}, f)

    print("Tolvane demo: the backend double, a SIP server and a TURN relay run on loopback. Sign in with:")
    for account in accounts:
        user = account["user"]
        print(f"  {user['email']}  password: {account['password']}  (extension {user['extension_route']})")


if __name__ == "__main__":
    main()
