#!/usr/bin/python3
"""Seed corpora of the fuzz targets, made by the tools users use: openssl,
ssh-keygen and puttygen for the files, OpenSSH's sftp-server for the SFTP
replies and a key exchange with sshd on 127.0.0.1 for the SSH client.

usage: make_seeds.py OUTDIR   (one folder per target inside OUTDIR)

Targets whose input starts with a selector byte get it in front of each
seed (see the comment at the top of each target's source).
"""
import hashlib
import os
import secrets
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

PASS = "fuzz pass"  # fuzz_support.h's kPass

out = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="tavu_seeds_")
count = 0


def run(*args, stdin=None):
    return subprocess.run(args, cwd=work, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          input=stdin).stdout


def path(name):
    return os.path.join(work, name)


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


def seed(target, name, data, selector=None):
    global count
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        if selector is not None:
            f.write(bytes([selector]))
        f.write(data)
    count += 1


with open(path("pass.txt"), "w") as f:
    f.write(PASS + "\n")

# ---- Keys, certificates, requests, CRLs, PKCS#7 and PKCS#8 (openssl) --------
run("openssl", "genrsa", "-traditional", "-out", "rsa.pem", "1024")
run("openssl", "dsaparam", "-genkey", "-noout", "-out", "dsa.pem", "1024")
run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", "ec.pem")
for k in ("rsa", "dsa", "ec"):
    run("openssl", "req", "-new", "-x509", "-key", k + ".pem", "-subj", "/CN=fuzz " + k + "/O=tavu",
        "-days", "30", "-out", k + "_cert.pem")
    run("openssl", "x509", "-in", k + "_cert.pem", "-outform", "DER", "-out", k + "_cert.der")
    run("openssl", "req", "-new", "-key", k + ".pem", "-subj", "/CN=req " + k, "-out", k + "_req.pem")
    run("openssl", "req", "-in", k + "_req.pem", "-outform", "DER", "-out", k + "_req.der")
    run("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", k + ".pem", "-outform", "DER", "-out", k + "_p8.der")
    run("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", k + ".pem", "-out", k + "_p8.pem")
    run("openssl", "pkcs8", "-topk8", "-v1", "PBE-SHA1-3DES", "-passout", "file:pass.txt", "-in", k + ".pem",
        "-outform", "DER", "-out", k + "_p8enc.der")
    run("openssl", "pkcs8", "-topk8", "-v1", "PBE-SHA1-3DES", "-passout", "file:pass.txt", "-in", k + ".pem",
        "-out", k + "_p8enc.pem")
    run("openssl", "pkey", "-in", k + ".pem", "-pubout", "-out", k + "_pub.pem")
    seed("asn1_cert", k, read(k + "_cert.der"))
    seed("asn1_pkcs10", k, read(k + "_req.der"))
    seed("asn1_pkcs8", k, read(k + "_p8.der"), 0)
    seed("asn1_pkcs8", k + "_enc", read(k + "_p8enc.der"), 1)

# A CA that revokes one certificate, for the CRLs.
os.makedirs(path("ca"), exist_ok=True)
open(path("ca/index.txt"), "w").close()
with open(path("ca/crlnumber"), "w") as f:
    f.write("01\n")
with open(path("ca.cnf"), "w") as f:
    f.write("[ca]\ndefault_ca = c\n[c]\ndatabase = ca/index.txt\ncrlnumber = ca/crlnumber\n"
            "default_md = sha256\ndefault_crl_days = 30\n")
run("openssl", "ca", "-config", "ca.cnf", "-keyfile", "rsa.pem", "-cert", "rsa_cert.pem", "-revoke",
    "dsa_cert.pem")
run("openssl", "ca", "-config", "ca.cnf", "-keyfile", "rsa.pem", "-cert", "rsa_cert.pem", "-gencrl",
    "-out", "crl.pem")
run("openssl", "crl", "-in", "crl.pem", "-outform", "DER", "-out", "crl.der")
seed("asn1_crl", "revoked", read("crl.der"))

# PKCS#7: certificates only, and a signed message.
run("openssl", "crl2pkcs7", "-certfile", "rsa_cert.pem", "-certfile", "dsa_cert.pem", "-in", "crl.pem",
    "-outform", "DER", "-out", "p7certs.der")
run("openssl", "crl2pkcs7", "-nocrl", "-certfile", "rsa_cert.pem", "-out", "p7certs.pem")
with open(path("msg.txt"), "w") as f:
    f.write("a message to sign\n")
run("openssl", "smime", "-sign", "-binary", "-in", "msg.txt", "-signer", "rsa_cert.pem", "-inkey", "rsa.pem",
    "-outform", "DER", "-nodetach", "-out", "p7signed.der")
seed("asn1_pkcs7", "certs", read("p7certs.der"))
seed("asn1_pkcs7", "signed", read("p7signed.der"))

# ---- PEM, with the label row in front ---------------------------------------
run("openssl", "rsa", "-traditional", "-aes128", "-passout", "file:pass.txt", "-in", "rsa.pem",
    "-out", "rsa_enc.pem")
run("openssl", "dsa", "-des3", "-passout", "file:pass.txt", "-in", "dsa.pem", "-out", "dsa_enc.pem")
run("openssl", "ec", "-aes256", "-passout", "file:pass.txt", "-in", "ec.pem", "-out", "ec_enc.pem")
run("openssl", "x509", "-in", "rsa_cert.pem", "-outform", "PEM", "-out", "rsa_cert_only.pem")
pem_rows = [(0, "rsa_cert_only.pem"), (0, "ec_cert.pem"), (1, "crl.pem"), (2, "rsa_req.pem"), (2, "dsa_req.pem"),
            (5, "rsa_p8.pem"), (5, "ec_p8.pem"), (6, "rsa_p8enc.pem"), (7, "rsa_pub.pem"), (7, "dsa_pub.pem"),
            (8, "p7certs.pem"), (9, "rsa.pem"), (10, "dsa.pem"), (11, "ec.pem")]
for row, name in pem_rows:
    seed("pem", name, read(name), row)
    seed("pem_password", name, read(name), row)
for row, name in [(9, "rsa_enc.pem"), (10, "dsa_enc.pem"), (11, "ec_enc.pem"), (6, "dsa_p8enc.pem")]:
    seed("pem_password", name, read(name), row)
    seed("pem", name, read(name), row)

# ---- Base64 -------------------------------------------------------------------
for n in (1, 2, 3, 48, 100):
    seed("base64", "random%d" % n, run("openssl", "base64", stdin=secrets.token_bytes(n)))
seed("base64", "pem_body", b"".join(l + b"\n" for l in read("rsa.pem").splitlines()[1:-1]))

# ---- DER private keys, the key type in front ----------------------------------
run("openssl", "rsa", "-traditional", "-in", "rsa.pem", "-outform", "DER", "-out", "rsa.der")
run("openssl", "dsa", "-in", "dsa.pem", "-outform", "DER", "-out", "dsa.der")
seed("privkey_der", "rsa", read("rsa.der"), 0)
seed("privkey_der", "dsa", read("dsa.der"), 1)
seed("privkey_der", "dh_as_dsa", read("dsa.der"), 2)

# ---- DigestInfo of RSA signatures, recovered by openssl, the hash in front ---
for sel, md in [(0, "sha1"), (1, "sha256"), (2, "sha384"), (3, "sha512"), (4, "md5")]:
    run("openssl", "dgst", "-" + md, "-sign", "rsa.pem", "-out", "sig_" + md, "msg.txt")
    info = run("openssl", "pkeyutl", "-verifyrecover", "-inkey", "rsa.pem", "-in", "sig_" + md)
    seed("digestinfo", md, info, sel)

# ---- SSH key files (ssh-keygen, puttygen), the passphrase bit in front -------
for k, spec in (("rsa", ["-t", "rsa", "-b", "1024"]), ("dsa", ["-t", "dsa"])):
    run("ssh-keygen", "-q", "-m", "PEM", *spec, "-N", "", "-C", "fuzz " + k, "-f", "ssh_" + k)
    run("ssh-keygen", "-q", "-m", "PEM", *spec, "-N", PASS, "-C", "fuzz " + k, "-f", "ssh_" + k + "_pw")
    seed("openssh_pvt", k, read("ssh_" + k), 0)
    seed("openssh_pvt", k + "_pw", read("ssh_" + k + "_pw"), 1)
    pub = read("ssh_" + k + ".pub")
    seed("pubkey_file", k + "_openssh", pub)
    seed("pubkey_file", k + "_ssh2", run("ssh-keygen", "-e", "-f", "ssh_" + k + ".pub"))
    # The saved form of a server key.
    seed("pubkey_file", k + "_saved", b" ".join(pub.split()[:2]) + b" TAVU-SSH-SFTP Saved Public Key")
    run("puttygen", "ssh_" + k, "-O", "private-sshcom", "-o", "com_" + k)
    run("puttygen", "ssh_" + k, "-O", "private-sshcom", "--new-passphrase", "pass.txt", "-o", "com_" + k + "_pw")
    seed("sshcom_pvt", k, read("com_" + k), 0)
    seed("sshcom_pvt", k + "_pw", read("com_" + k + "_pw"), 1)
    run("puttygen", "ssh_" + k, "-O", "private", "--ppk-param", "version=2", "-o", k + ".ppk")
    run("puttygen", "ssh_" + k, "-O", "private", "--ppk-param", "version=2", "--new-passphrase", "pass.txt",
        "-o", k + "_pw.ppk")
    seed("putty_pvt", k, read(k + ".ppk"), 0)
    seed("putty_pvt", k + "_pw", read(k + "_pw.ppk"), 1)


# ---- SFTP replies of OpenSSH's sftp-server, the parser in front --------------
def u32(v):
    return struct.pack(">I", v)


def sstr(b):
    if isinstance(b, str):
        b = b.encode()
    return u32(len(b)) + b


sftp_dir = path("sftp_root")
os.makedirs(sftp_dir)
for i in range(5):
    with open(os.path.join(sftp_dir, "file%d" % i), "wb") as f:
        f.write(secrets.token_bytes(100 * i + 1))
sftp_server = None
for cand in ("/usr/lib/openssh/sftp-server", "/usr/libexec/sftp-server", "/usr/lib/sftp-server"):
    if os.access(cand, os.X_OK):
        sftp_server = cand
        break
replies = {}
if sftp_server is not None:
    proc = subprocess.Popen([sftp_server], cwd=sftp_dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)

    def ask(body):
        proc.stdin.write(u32(len(body)) + body)
        proc.stdin.flush()
        n = struct.unpack(">I", proc.stdout.read(4))[0]
        return proc.stdout.read(n)

    replies["version"] = ask(b"\x01" + u32(3))
    replies["realpath"] = ask(b"\x10" + u32(1) + sstr("."))
    replies["stat"] = ask(b"\x11" + u32(2) + sstr("file3"))
    replies["stat_missing"] = ask(b"\x11" + u32(3) + sstr("missing"))
    replies["open"] = ask(b"\x03" + u32(4) + sstr("file4") + u32(1) + u32(0))
    handle = replies["open"][9:]
    replies["data"] = ask(b"\x05" + u32(5) + sstr(handle) + u32(0) + u32(0) + u32(64))
    replies["eof"] = ask(b"\x05" + u32(6) + sstr(handle) + u32(0) + u32(100000) + u32(64))
    replies["fstat"] = ask(b"\x08" + u32(7) + sstr(handle))
    replies["close"] = ask(b"\x04" + u32(8) + sstr(handle))
    replies["opendir"] = ask(b"\x0b" + u32(9) + sstr("."))
    dhandle = replies["opendir"][9:]
    replies["readdir"] = ask(b"\x0c" + u32(10) + sstr(dhandle))
    replies["remove_missing"] = ask(b"\x0d" + u32(11) + sstr("missing"))
    proc.stdin.close()
    proc.wait()
    # Parser rows of sftp_reply_fuzz.cpp.
    rows = {"version": [0, 9], "realpath": [3, 9, 11], "stat": [6, 7, 9], "stat_missing": [1, 2, 6, 9],
            "open": [4, 5, 9], "data": [9], "eof": [1, 2, 9], "fstat": [6, 9], "close": [1, 8, 9],
            "opendir": [5, 9], "readdir": [9, 11], "remove_missing": [2, 8, 9]}
    for name, sels in rows.items():
        for sel in sels:
            seed("sftp_reply", "%s_%d" % (name, sel), replies[name], sel)
    seed("sftp_reply", "attrs_block", replies["stat"][5:], 10)


# ---- SSH: a key exchange with sshd, and plaintext server messages -------------
def packet(payload):
    pad = 8 - (len(payload) + 5) % 8
    if pad < 4:
        pad += 8
    return u32(len(payload) + 1 + pad) + bytes([pad]) + payload + bytes(pad)


def name_list(names):
    return sstr(",".join(names))


def mpint(v):
    if v == 0:
        return u32(0)
    b = v.to_bytes((v.bit_length() + 8) // 8, "big")
    return sstr(b)


GROUP14 = int("FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
              "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
              "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
              "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
              "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
              "15728E5A8AACAA68FFFFFFFFFFFFFFFF", 16)


GROUP1 = int("FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
             "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
             "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF", 16)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def read_exactly(sock, n):
    b = b""
    while len(b) < n:
        c = sock.recv(n - len(b))
        if not c:
            raise EOFError
        b += c
    return b


def record_kex(port, kex):
    """Server bytes of one key exchange up to its NEWKEYS (all in the clear)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    got = b""
    sock.sendall(b"SSH-2.0-tavu_seed\r\n")
    while b"\n" not in got:
        got += sock.recv(1)
    kexinit = b"\x14" + secrets.token_bytes(16) + name_list([kex]) + name_list(["ssh-rsa", "ssh-dss"]) + \
        name_list(["aes128-cbc"]) * 2 + name_list(["hmac-sha1"]) * 2 + name_list(["none"]) * 2 + \
        name_list([]) * 2 + b"\x00" + u32(0)
    sock.sendall(packet(kexinit))

    def read_packet():
        nonlocal got
        head = read_exactly(sock, 4)
        body = read_exactly(sock, struct.unpack(">I", head)[0])
        got += head + body
        return body[1:len(body) - body[0]]

    read_packet()  # the server's KEXINIT
    x = secrets.randbelow(1 << 256) + 2
    if kex == "diffie-hellman-group-exchange-sha1":
        sock.sendall(packet(b"\x22" + u32(1024) + u32(2048) + u32(8192)))
        group = read_packet()
        plen = struct.unpack(">I", group[1:5])[0]
        p = int.from_bytes(group[5:5 + plen], "big")
        sock.sendall(packet(b"\x20" + mpint(pow(2, x, p))))
    else:
        p = GROUP14 if kex.endswith("group14-sha1") else GROUP1
        sock.sendall(packet(b"\x1e" + mpint(pow(2, x, p))))
    read_packet()  # the reply
    read_packet()  # NEWKEYS
    sock.close()
    return got


sshd_recorded = 0
if os.access("/usr/sbin/sshd", os.X_OK):
    os.makedirs("/run/sshd", exist_ok=True) if os.geteuid() == 0 else None
    run("ssh-keygen", "-q", "-m", "PEM", "-t", "rsa", "-b", "2048", "-N", "", "-f", "host_rsa")
    run("ssh-keygen", "-q", "-m", "PEM", "-t", "dsa", "-N", "", "-f", "host_dsa")
    port = free_port()
    with open(path("sshd_config"), "w") as f:
        f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nHostKey %s\nPidFile none\nStrictModes no\n"
                "UsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "KexAlgorithms diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,"
                "diffie-hellman-group-exchange-sha1\nHostKeyAlgorithms ssh-rsa,ssh-dss\n"
                "Ciphers aes128-cbc,aes192-cbc,aes256-cbc,3des-cbc\nMACs hmac-sha1,hmac-sha1-96,hmac-md5\n"
                % (port, path("host_rsa"), path("host_dsa")))
    sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", path("sshd_config")], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.025)
        for kex in ("diffie-hellman-group14-sha1", "diffie-hellman-group1-sha1",
                    "diffie-hellman-group-exchange-sha1"):
            try:
                seed("ssh_client", "sshd_" + kex, record_kex(port, kex), 0)
                sshd_recorded += 1
            except (OSError, EOFError):
                pass
    finally:
        sshd.terminate()
        sshd.wait()
if sshd_recorded == 0:
    print("make_seeds: no exchange with sshd was recorded", file=sys.stderr)

# After the key exchange ("none" both ways): the service, a password login,
# a channel with the sftp subsystem and the server's VERSION.
version = replies.get("version", b"\x02" + u32(3))
sftp_version = u32(len(version)) + version
auth = packet(b"\x06" + sstr("ssh-userauth")) + packet(b"\x35" + sstr("welcome\n") + sstr("")) + \
    packet(b"\x33" + name_list(["publickey", "password"]) + b"\x00") + packet(b"\x34")
# The client's first channel has the local id 1.
ch = u32(1)
channel = packet(b"\x5b" + ch + u32(7) + u32(65536) + u32(32768)) + packet(b"\x63" + ch) + \
    packet(b"\x5d" + ch + u32(4096)) + packet(b"\x5e" + ch + sstr(sftp_version)) + \
    packet(b"\x5f" + ch + u32(1) + sstr(b"stderr text")) + \
    packet(b"\x62" + ch + sstr("keepalive@openssh.com") + b"\x01") + \
    packet(b"\x50" + sstr("keepalive@openssh.com") + b"\x01") + packet(b"\x02" + sstr("ignored")) + \
    packet(b"\x5e" + ch + sstr(sftp_version)) + packet(b"\x60" + ch) + packet(b"\x61" + ch)
seed("ssh_client", "auth_and_channel", auth + channel, 1)
seed("ssh_client", "auth_changereq", packet(b"\x06" + sstr("ssh-userauth")) +
     packet(b"\x3c" + sstr("change it") + sstr("")) + packet(b"\x34") + channel, 1)
seed("ssh_client", "channel", channel, 2)
seed("ssh_client", "channel_refused", packet(b"\x5c" + ch + u32(2) + sstr("no") + sstr("")), 2)
seed("ssh_client", "disconnect", packet(b"\x01" + u32(11) + sstr("bye") + sstr("")), 2)

# The SFTP client on the channel: VERSION and the connect's REALPATH, then
# the replies of a download: REALPATH, STAT, OPEN, READ, READ at the end,
# CLOSE.
def sftp_data(*replies):
    return packet(b"\x5e" + ch + sstr(b"".join(u32(len(r)) + r for r in replies)))


body = secrets.token_bytes(100)
attrs = u32(5) + struct.pack(">Q", len(body)) + u32(0o100644)  # size and permissions
sftp_seq = packet(b"\x5b" + ch + u32(7) + u32(1 << 20) + u32(32768)) + packet(b"\x63" + ch) + \
    sftp_data(version) + \
    sftp_data(b"\x68" + u32(1) + u32(1) + sstr("/fuzz") + sstr("drwxr-xr-x fuzz") + u32(0)) + \
    sftp_data(b"\x68" + u32(2) + u32(1) + sstr("/fuzz/file") + sstr("-rw-r--r-- file") + u32(0)) + \
    sftp_data(b"\x69" + u32(3) + attrs) + sftp_data(b"\x66" + u32(4) + sstr(b"handle-1")) + \
    sftp_data(b"\x67" + u32(5) + sstr(body)) + \
    sftp_data(b"\x65" + u32(6) + u32(1) + sstr("End of file") + sstr("")) + \
    sftp_data(b"\x65" + u32(7) + u32(0) + sstr("Success") + sstr(""))
seed("ssh_client", "sftp_download", sftp_seq, 3)
seed("ssh_client", "sftp_version_only", packet(b"\x5b" + ch + u32(7) + u32(1 << 20) + u32(32768)) +
     packet(b"\x63" + ch) + sftp_data(version), 3)

shutil.rmtree(work, ignore_errors=True)
print("make_seeds: %d seeds in %s (%d sshd exchanges)" % (count, out, sshd_recorded))
