#!/usr/bin/python3
"""Starts the PBX double: SIP on loopback UDP (behind the SIP server) and its control interface on loopback
HTTP. Prints one JSON line when ready ({"control": url, "sip": address}) and stops when its standard input
closes or on SIGTERM. See README.md."""

import argparse
import asyncio
import json
import os
import signal
import stat
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "sip"), os.path.join(here, "..", "rtc")]

from aiohttp import web  # noqa: E402

from pbx_double.control import make_control_app  # noqa: E402
from pbx_double.pbx import Pbx  # noqa: E402


class Protocol(asyncio.DatagramProtocol):
    def __init__(self, pbx):
        self.pbx = pbx

    def datagram_received(self, data, addr):
        self.pbx.datagram_received(data, addr)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sip-port", type=int, default=5080)
    parser.add_argument("--proxy-host", default="127.0.0.1", help="the SIP server's UDP address")
    parser.add_argument("--proxy-port", type=int, default=5060)
    parser.add_argument("--domain", default="localhost")
    parser.add_argument("--control-port", type=int, default=0)
    parser.add_argument("--expect", type=float, default=440.0, help="the tone a call's listen measures by default")
    parser.add_argument("--turn", default="")
    parser.add_argument("--turn-user", default="")
    parser.add_argument("--turn-password", default="")
    parser.add_argument("--turn-credentials", default="",
                        help="a JSON file with the relay's user and password, read in place of the two above")
    args = parser.parse_args()
    if args.turn_credentials:
        with open(args.turn_credentials) as f:
            credentials = json.load(f)
        args.turn_user, args.turn_password = credentials["user"], credentials["password"]

    pbx = Pbx(args)
    loop = asyncio.get_running_loop()
    transport, _ = await loop.create_datagram_endpoint(lambda: Protocol(pbx), local_addr=("127.0.0.1", args.sip_port))
    pbx.transport = transport
    runner = web.AppRunner(make_control_app(pbx))
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", args.control_port)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(json.dumps({"control": "http://127.0.0.1:%d" % port, "sip": "sip:127.0.0.1:%d" % args.sip_port}),
          flush=True)

    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    # A test keeps the standard input open as a pipe and closing it stops the double; started with another
    # kind of input (tools/run gives /dev/null, which cannot be polled) only the signals stop it.
    watcher = None
    mode = os.fstat(sys.stdin.fileno()).st_mode
    if stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode):
        stdin = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)

        async def until_stdin_closes():
            while await stdin.read(4096):
                pass
            stop.set()

        watcher = asyncio.ensure_future(until_stdin_closes())
    await stop.wait()
    if watcher:
        watcher.cancel()
    for leg in list(pbx.legs.values()):
        try:
            await asyncio.wait_for(pbx.hangup(leg), 2)
        except Exception:  # a device that is gone already
            pass
    await runner.cleanup()
    transport.close()


if __name__ == "__main__":
    asyncio.run(main())
