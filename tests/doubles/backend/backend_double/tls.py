"""Certificates made fresh for every run: nothing here is trusted outside the test that started the double."""

import os
import ssl

import trustme


class TestPki:
    def __init__(self, state_dir, names, sip_certificate=False):
        self.ca = trustme.CA()
        self.other_ca = trustme.CA()  # signs nothing the client trusts
        self.ca_path = os.path.join(state_dir, "test-ca.pem")
        self.ca.cert_pem.write_to_path(self.ca_path)
        self._server = self.ca.issue_cert(*names)
        self._wrong_name = self.ca.issue_cert("wrong-name.invalid")
        self._untrusted = self.other_ca.issue_cert(*names)
        self.sip_cert_path = self.sip_key_path = None
        if sip_certificate:
            # The same names for a SIP server of the run (kamailio reads its certificate and key from files).
            self.sip_cert_path = os.path.join(state_dir, "sip-server.pem")
            self.sip_key_path = os.path.join(state_dir, "sip-server.key")
            sip = self.ca.issue_cert(*names)
            with open(self.sip_cert_path, "wb") as f:
                for blob in sip.cert_chain_pems:
                    f.write(blob.bytes())
            sip.private_key_pem.write_to_path(self.sip_key_path)

    @staticmethod
    def _context(cert):
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        cert.configure_cert(ctx)
        ctx.set_alpn_protocols(["http/1.1"])
        return ctx

    def server_context(self):
        return self._context(self._server)

    def wrong_name_context(self):
        return self._context(self._wrong_name)

    def untrusted_context(self):
        return self._context(self._untrusted)
