/* The benchmark's yardstick: the least an OBEX client over TCP can do. One
 * blocking socket, CONNECT to Folder Browsing, then one GET or PUT at a fixed
 * packet size with straight read/write loops: no time-outs, no progress, no
 * checks beyond what it needs to stay in step.
 *
 *   bare_obex_client HOST PORT get NAME LOCAL
 *   bare_obex_client HOST PORT put LOCAL NAME
 *
 * HOST is a numeric IPv4 or IPv6 address. Exit 0 on success.
 *
 * BARE_RATE_BPS and BARE_LATENCY_MS (environment) shape the link as the simulated
 * radio shapes its RFCOMM links: every byte costs 8/rate seconds, and the first
 * byte of each answer comes the latency after its request. Unset: unshaped.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { PACKET = 32767 };

static uint8_t out[65536];
static uint8_t in[65536];
static uint8_t connection_id[4];
static int have_connection_id;

static void die(const char *what) {
    fprintf(stderr, "bare_obex_client: %s\n", what);
    exit(1);
}

static void put16(uint8_t *p, unsigned v) { p[0] = (uint8_t)(v >> 8); p[1] = (uint8_t)v; }

static unsigned long rate_bps;      /* 0: unshaped */
static unsigned long latency_ms;
static unsigned long long debt_us;
static double answer_due;           /* seconds; 0 when no answer is awaited */

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void sleep_ms(unsigned long ms) {
    struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {}
}

static void shape(size_t bytes) {
    if (rate_bps == 0) return;
    debt_us += (unsigned long long)bytes * 8000000ull / rate_bps;
    if (debt_us >= 1000) {
        sleep_ms((unsigned long)(debt_us / 1000));
        debt_us %= 1000;
    }
}

static void write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) die("write failed");
        shape((size_t)w);
        p += w;
        n -= (size_t)w;
    }
    /* The answer starts a round trip after the request's last byte went out. */
    if (answer_due == 0) answer_due = now_seconds() + (double)latency_ms / 1000.0;
}

static void read_all(int fd, uint8_t *p, size_t n) {
    if (answer_due != 0) {
        double left = answer_due - now_seconds();
        if (left > 0) sleep_ms((unsigned long)(left * 1000.0));
        answer_due = 0;
    }
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0) die("read failed");
        shape((size_t)r);
        p += r;
        n -= (size_t)r;
    }
}

/* One response packet into `in`; returns its length. */
static unsigned receive(int fd) {
    read_all(fd, in, 3);
    unsigned length = (unsigned)in[1] << 8 | in[2];
    if (length < 3) die("bad length");
    read_all(fd, in + 3, length - 3);
    return length;
}

/* Appends a Name header (UTF-16BE of an ASCII/UTF-8 name taken byte by byte;
 * the benchmark uses ASCII names). */
static size_t add_name(size_t at, const char *name) {
    size_t n = strlen(name);
    out[at] = 0x01;
    put16(out + at + 1, (unsigned)(3 + 2 * n + 2));
    at += 3;
    for (size_t i = 0; i < n; i++) { out[at++] = 0; out[at++] = (uint8_t)name[i]; }
    out[at++] = 0; out[at++] = 0;
    return at;
}

static size_t add_connection_id(size_t at) {
    if (!have_connection_id) return at;
    out[at] = 0xCB;
    memcpy(out + at + 1, connection_id, 4);
    return at + 5;
}

/* Walks the headers of a response from `start`; writes Body/End of Body data to
 * `sink` (when given). */
static void scan(unsigned length, unsigned start, FILE *sink) {
    unsigned at = start;
    while (at < length) {
        uint8_t id = in[at];
        unsigned size;
        switch (id >> 6) {
        case 0: case 1:
            if (at + 3 > length) die("header cut short");
            size = (unsigned)in[at + 1] << 8 | in[at + 2];
            if (size < 3 || at + size > length) die("bad header length");
            if (sink && (id == 0x48 || id == 0x49) && size > 3) {
                if (fwrite(in + at + 3, 1, size - 3, sink) != size - 3) die("local write failed");
            }
            break;
        case 2: size = 2; break;
        default:
            size = 5;
            if (id == 0xCB && at + 5 <= length) {
                memcpy(connection_id, in + at + 1, 4);
                have_connection_id = 1;
            }
            break;
        }
        at += size;
    }
}

static int open_socket(const char *host, const char *port) {
    struct sockaddr_storage address;
    socklen_t address_length;
    memset(&address, 0, sizeof address);
    if (strchr(host, ':')) {
        struct sockaddr_in6 *a = (struct sockaddr_in6 *)&address;
        a->sin6_family = AF_INET6;
        a->sin6_port = htons((uint16_t)atoi(port));
        if (inet_pton(AF_INET6, host, &a->sin6_addr) != 1) die("bad address");
        address_length = sizeof *a;
    } else {
        struct sockaddr_in *a = (struct sockaddr_in *)&address;
        a->sin_family = AF_INET;
        a->sin_port = htons((uint16_t)atoi(port));
        if (inet_pton(AF_INET, host, &a->sin_addr) != 1) die("bad address");
        address_length = sizeof *a;
    }
    int fd = socket(address.ss_family, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr *)&address, address_length) != 0) die("connect failed");
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

static void obex_connect(int fd) {
    static const uint8_t target[16] = {0xF9, 0xEC, 0x7B, 0xC4, 0x95, 0x3C, 0x11, 0xD2,
                                       0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09};
    out[0] = 0x80; out[3] = 0x10; out[4] = 0; put16(out + 5, PACKET);
    out[7] = 0x46; put16(out + 8, 19); memcpy(out + 10, target, 16);
    put16(out + 1, 26);
    write_all(fd, out, 26);
    unsigned length = receive(fd);
    if (in[0] != 0xA0 || length < 7) die("CONNECT refused");
    scan(length, 7, NULL);
}

static void obex_get(int fd, const char *name, const char *local) {
    FILE *sink = fopen(local, "wb");
    if (!sink) die("cannot create the local file");
    size_t at = 3;
    out[0] = 0x83;
    at = add_connection_id(at);
    at = add_name(at, name);
    for (;;) {
        put16(out + 1, (unsigned)at);
        write_all(fd, out, at);
        unsigned length = receive(fd);
        if (in[0] != 0x90 && in[0] != 0xA0) die("GET refused");
        scan(length, 3, sink);
        if (in[0] == 0xA0) break;
        at = add_connection_id(3);
    }
    if (fclose(sink) != 0) die("local write failed");
}

static void obex_put(int fd, const char *local, const char *name) {
    FILE *source = fopen(local, "rb");
    struct stat st;
    if (!source || fstat(fileno(source), &st) != 0) die("cannot open the local file");
    uint64_t left = (uint64_t)st.st_size;
    size_t at = 3;
    at = add_connection_id(at);
    at = add_name(at, name);
    out[at] = 0xC3;
    out[at + 1] = (uint8_t)(left >> 24); out[at + 2] = (uint8_t)(left >> 16);
    out[at + 3] = (uint8_t)(left >> 8); out[at + 4] = (uint8_t)left;
    at += 5;
    for (;;) {
        size_t room = PACKET - at - 3;
        size_t chunk = left > room ? room : (size_t)left;
        int last = left <= room;
        out[0] = last ? 0x82 : 0x02;
        out[at] = last ? 0x49 : 0x48;
        put16(out + at + 1, (unsigned)(chunk + 3));
        if (chunk && fread(out + at + 3, 1, chunk, source) != chunk) die("local read failed");
        at += 3 + chunk;
        put16(out + 1, (unsigned)at);
        write_all(fd, out, at);
        receive(fd);
        left -= chunk;
        if (last) {
            if (in[0] != 0xA0) die("PUT refused");
            break;
        }
        if (in[0] != 0x90) die("PUT refused");
        at = add_connection_id(3);
    }
    fclose(source);
}

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: bare_obex_client HOST PORT get NAME LOCAL | put LOCAL NAME\n");
        return 2;
    }
    if (getenv("BARE_RATE_BPS")) rate_bps = strtoul(getenv("BARE_RATE_BPS"), NULL, 10);
    if (getenv("BARE_LATENCY_MS")) latency_ms = strtoul(getenv("BARE_LATENCY_MS"), NULL, 10);
    int fd = open_socket(argv[1], argv[2]);
    obex_connect(fd);
    if (strcmp(argv[3], "get") == 0) obex_get(fd, argv[4], argv[5]);
    else if (strcmp(argv[3], "put") == 0) obex_put(fd, argv[4], argv[5]);
    else die("unknown operation");
    out[0] = 0x81;
    size_t at = add_connection_id(3);
    put16(out + 1, (unsigned)at);
    write_all(fd, out, at);
    receive(fd);
    close(fd);
    return 0;
}
