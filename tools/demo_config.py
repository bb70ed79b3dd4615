#!/usr/bin/python3
"""Prepares one demo run of tools/run from the backend double's ready line: gives every demo account its
extension and a SIP password made for this run (in the double's data), makes a TURN user for this run, and
writes into the run's folder the program's configuration, kamailio's defines and coturn's user. These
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


def main():
    info, state, fixtures = json.loads(sys.argv[1]), sys.argv[2], sys.argv[3]
    accounts = json.load(open(fixtures))["accounts"]
    users = []
    for account in accounts:
        user = account["user"]
        password = secrets.token_urlsafe(18)
        post(info["control"] + "/accounts/softphone",
             {"user_id": user["id"], "extension_route": user["extension_route"], "softphone_password": password})
        # The SIP user the program registers as: organisation code and extension in capitals.
        users.append((f"{user['organization']['code']}_{user['extension_route']}".upper(), password))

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
    # The SIP server of the double's tests knows two users.
    with open(f"{state}/kamailio.defines", "w") as f:
        f.write(f'TLS_CERT="{info["sip_cert"]}"\nTLS_KEY="{info["sip_key"]}"\n')
        f.write(f'DB_URL="text://{state}/kamailio-db"\n')
        for i, (name, password) in enumerate(users[:2], start=1):
            f.write(f'USER{i}="{name}"\nPASSWORD{i}="{password}"\n')
    with open(f"{state}/turn.user", "w") as f:
        f.write(f"{turn_user}:{turn_credential}\n")

    print("Tolvane demo: the backend double, a SIP server and a TURN relay run on loopback. Sign in with:")
    for account in accounts:
        user = account["user"]
        print(f"  {user['email']}  password: {account['password']}  (extension {user['extension_route']})")


if __name__ == "__main__":
    main()
