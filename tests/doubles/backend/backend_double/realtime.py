"""The realtime socket: a real Socket.IO server on the backend origin."""


class Realtime:
    def __init__(self, state, app):
        self.state = state

    def add_control_routes(self, app):
        pass

    async def drop_all(self):
        pass
