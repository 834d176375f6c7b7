#include "TcpSegments.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

// The inode numbers of the sockets among the process's open descriptors.
std::set<unsigned long> SocketInodes(pid_t pid) {
    std::set<unsigned long> inodes;
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
        constexpr const char* kPrefix = "socket:[";
        if (!linkError && target.rfind(kPrefix, 0) == 0)
            inodes.insert(std::stoul(target.substr(std::strlen(kPrefix))));
    }
    return inodes;
}

// One dump of every IPv4 TCP socket with its tcp_info; the data segments of those in `inodes`.
long long SumOver(const std::set<unsigned long>& inodes) {
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0)
        return -1;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    ask.request.idiag_states = ~0u;
    if (::send(nl, &ask, sizeof ask, 0) != ssize_t(sizeof ask)) {
        ::close(nl);
        return -1;
    }
    long long sum = 0;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t n = ::recv(nl, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(nl);
            return -1;
        }
        int left = int(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                ::close(nl);
                return sum;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                ::close(nl);
                return -1;
            }
            const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (!inodes.count(msg->idiag_inode))
                continue;
            int attrLeft = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
            for (auto* a = reinterpret_cast<const rtattr*>(msg + 1); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
                if (a->rta_type != INET_DIAG_INFO)
                    continue;
                tcp_info info{};
                std::memcpy(&info, RTA_DATA(a), std::min<size_t>(RTA_PAYLOAD(a), sizeof info));
                sum += info.tcpi_data_segs_out;
            }
        }
    }
}

} // namespace

long long CTcpSegments::DataSegmentsOut(pid_t pid) {
    const std::set<unsigned long> inodes = SocketInodes(pid);
    return inodes.empty() ? -1 : SumOver(inodes);
}
