// TestServers.h - web servers a test starts on the loopback and stops at the end of its scope:
// nginx from Debian, configured in the test's own folder, and fault-server.py (beside this file),
// a small server of our own that misbehaves on purpose. Both listen on 127.0.0.1 only, on a port
// free when the test starts; the proxy variables are cleared and no_proxy set, so that nothing a
// test fetches leaves the machine. POSIX only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFiles.h"

namespace abtest {

// Requests of this process and the programs it starts go straight to the loopback: proxies named
// in the environment are forgotten.
inline void KeepRequestsOnTheLoopback() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
}

// A port of 127.0.0.1 that nothing listens on now; 0 when none can be had.
inline int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(s);
  return port;
}

// Whether something accepts connections at 127.0.0.1:port.
inline bool Accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return ok;
}

// A program run in the background with its output in a log file; ended (SIGTERM, then SIGKILL
// after a while) and waited for at the end of the scope.
class TBackground {
public:
  TBackground(const std::vector<std::string>& argv, const std::string& log) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  TBackground(const TBackground&) = delete;
  TBackground& operator=(const TBackground&) = delete;
  ~TBackground() { Stop(); }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void Stop() {
    if (!Running()) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
};

// Waits up to five seconds for a server to accept connections at port.
inline bool AwaitServer(TBackground& server, int port) {
  for (int i = 0; i < 500; ++i) {
    if (Accepts(port)) return true;
    if (!server.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A server at 127.0.0.1:Port() serving the files below a folder.
class TWebServer {
public:
  virtual ~TWebServer() = default;
  // Empty when the server runs; else why it does not.
  const std::string& Failure() const { return failure_; }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }

protected:
  void Start(const std::vector<std::string>& argv, const std::string& log) {
    KeepRequestsOnTheLoopback();
    log_ = log;
    server_ = std::make_unique<TBackground>(argv, log);
    if (AwaitServer(*server_, port_)) {
      failure_.clear();
      return;
    }
    server_.reset();
    failure_ = argv[0] + " did not start: " + ReadFile(log);
  }

  int port_ = FreeLoopbackPort();
  std::string log_;
  std::string failure_ = "not started";
  std::unique_ptr<TBackground> server_;
};

// nginx serving root, configured in folder (nginx.conf, its logs, pid and temporary files there).
// Run as root, its workers run as root too (a user directive), so that they read the test's files.
// The access log lists each request with its Range header, status and body bytes.
class TNginx : public TWebServer {
public:
  TNginx(const std::string& folder, const std::string& root) {
    std::string user;
    if (::geteuid() == 0) user = "user root root;\n";
    const std::string conf = folder + "/nginx.conf";
    WriteFile(conf, "daemon off;\nworker_processes 2;\n" + user + "pid " + folder + "/nginx.pid;\n" +
                        "error_log " + folder + "/error.log;\n" +
                        "events { worker_connections 256; }\n"
                        "http {\n"
                        "  log_format ranges '$request_uri $http_range $http_if_range $status $body_bytes_sent';\n"
                        "  access_log " + folder + "/access.log ranges;\n"
                        "  client_body_temp_path " + folder + "/body; proxy_temp_path " + folder + "/proxy;\n"
                        "  fastcgi_temp_path " + folder + "/fastcgi; uwsgi_temp_path " + folder + "/uwsgi;\n"
                        "  scgi_temp_path " + folder + "/scgi;\n"
                        "  default_type application/octet-stream; sendfile on; keepalive_requests 100000;\n"
                        "  server { listen 127.0.0.1:" + std::to_string(port_) + "; root " + root + "; }\n"
                        "}\n");
    Start({"nginx", "-p", folder, "-c", conf, "-e", folder + "/error.log"}, folder + "/nginx.out");
    accessLog_ = folder + "/access.log";
  }
  // The access log's lines so far: "URI RANGE IF-RANGE STATUS BYTES".
  std::string AccessLog() const { return ReadFile(accessLog_); }

private:
  std::string accessLog_;
};

// fault-server.py serving root (see the script for the paths that misbehave).
class TFaultServer : public TWebServer {
public:
  TFaultServer(const std::string& folder, const std::string& root) {
    requestLog_ = folder + "/fault-requests.log";
    WriteFile(requestLog_, "");
    Start({"python3", std::string(ABZ_TEST_DATA_DIR) + "/../common/fault-server.py", root, std::to_string(port_), requestLog_},
          folder + "/fault-server.out");
  }
  // The requests so far, one a line: "PATH RANGE IF-RANGE STATUS BODY-BYTES".
  std::string Requests() const { return ReadFile(requestLog_); }

private:
  std::string requestLog_;
};

}  // namespace abtest
