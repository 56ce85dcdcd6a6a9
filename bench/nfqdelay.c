/*
 * nfqdelay: holds every packet that an iptables NFQUEUE rule hands it for a fixed time, then lets
 * it pass. The benchmark runs it inside a private network namespace whose loopback output goes
 * through the queue, so every packet waits DELAY_MS once and a round trip costs 2 x DELAY_MS.
 *
 *   nfqdelay QUEUE_NUM DELAY_MS [MAX_SECONDS]
 *
 * All packets get the same delay, so a FIFO keeps them in order: the head of the FIFO is always the
 * next packet due. It exits on SIGTERM/SIGINT, or after MAX_SECONDS (default 3600) as a safety net.
 * On start it prints "ready" on stdout once the queue is bound.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <linux/netfilter.h>
#include <libnetfilter_queue/libnetfilter_queue.h>

#define FIFO_CAP 262144u

struct held {
    uint32_t id;
    int64_t due_ns;
};

static struct held fifo[FIFO_CAP];
static size_t head, count;
static int64_t delay_ns;
static unsigned long long total_packets, overflow_packets;
static size_t max_held;
static volatile sig_atomic_t stop_requested;

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void on_signal(int sig) {
    (void)sig;
    stop_requested = 1;
}

static int on_packet(struct nfq_q_handle* qh, struct nfgenmsg* msg, struct nfq_data* nfa, void* data) {
    (void)msg;
    (void)data;
    struct nfqnl_msg_packet_hdr* ph = nfq_get_msg_packet_hdr(nfa);
    if (!ph) return 0;
    uint32_t id = ntohl(ph->packet_id);
    ++total_packets;
    if (count == FIFO_CAP) {
        /* Never drop: a full FIFO lets the packet through at once, and the count is reported. */
        ++overflow_packets;
        return nfq_set_verdict(qh, id, NF_ACCEPT, 0, NULL);
    }
    fifo[(head + count) % FIFO_CAP] = (struct held){id, now_ns() + delay_ns};
    ++count;
    if (count > max_held) max_held = count;
    return 0;
}

static void release_due(struct nfq_q_handle* qh, int64_t now, int all) {
    while (count > 0 && (all || fifo[head].due_ns <= now)) {
        nfq_set_verdict(qh, fifo[head].id, NF_ACCEPT, 0, NULL);
        head = (head + 1) % FIFO_CAP;
        --count;
    }
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s QUEUE_NUM DELAY_MS [MAX_SECONDS]\n", argv[0]);
        return 2;
    }
    int queue_num = atoi(argv[1]);
    double delay_ms = atof(argv[2]);
    double max_seconds = argc > 3 ? atof(argv[3]) : 3600.0;
    delay_ns = (int64_t)(delay_ms * 1e6);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    struct nfq_handle* h = nfq_open();
    if (!h) {
        perror("nfq_open");
        return 1;
    }
    nfq_unbind_pf(h, AF_INET);
    if (nfq_bind_pf(h, AF_INET) < 0) {
        perror("nfq_bind_pf");
        return 1;
    }
    struct nfq_q_handle* qh = nfq_create_queue(h, (uint16_t)queue_num, &on_packet, NULL);
    if (!qh) {
        perror("nfq_create_queue");
        return 1;
    }
    if (nfq_set_mode(qh, NFQNL_COPY_META, 0) < 0) {
        perror("nfq_set_mode");
        return 1;
    }
    nfq_set_queue_maxlen(qh, 100000);
    nfnl_rcvbufsiz(nfq_nfnlh(h), 32u * 1024u * 1024u);
    int fd = nfq_fd(h);
    printf("ready\n");
    fflush(stdout);

    int64_t end = now_ns() + (int64_t)(max_seconds * 1e9);
    char buf[65536] __attribute__((aligned));
    while (!stop_requested) {
        int64_t now = now_ns();
        if (now >= end) break;
        release_due(qh, now, 0);
        int64_t wait = 100000000LL; /* 100 ms when nothing is held */
        if (count > 0) {
            wait = fifo[head].due_ns - now;
            if (wait < 0) wait = 0;
            if (wait > 100000000LL) wait = 100000000LL;
        }
        struct timespec timeout = {(time_t)(wait / 1000000000LL), (long)(wait % 1000000000LL)};
        struct pollfd p = {fd, POLLIN, 0};
        int r = ppoll(&p, 1, &timeout, NULL);
        if (r < 0) {
            if (errno == EINTR) continue;
            perror("ppoll");
            break;
        }
        if (r > 0 && (p.revents & POLLIN)) {
            /* Drain everything queued so far without blocking. */
            for (int i = 0; i < 1024; ++i) {
                ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0) {
                    if (errno == ENOBUFS) {
                        fprintf(stderr, "nfqdelay: netlink receive buffer overrun\n");
                        continue;
                    }
                    break;
                }
                nfq_handle_packet(h, buf, (int)n);
            }
        }
    }
    release_due(qh, 0, 1);
    fprintf(stderr, "nfqdelay: %llu packets, at most %zu held, %llu passed undelayed (FIFO full)\n",
            total_packets, max_held, overflow_packets);
    nfq_destroy_queue(qh);
    nfq_close(h);
    return 0;
}
