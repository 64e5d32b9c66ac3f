// phonesim's cable phones for the end-to-end tests: one maker's phone on a fresh
// pty, and a COM number of the test prefix mapped to it for the Windows CLI.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace e2e {

// phonesim in cable mode: one maker's phone on a fresh pty, linked from `link`.
class TCablePhone {
public:
    ~TCablePhone() { Stop(); }

    std::string Start(const std::string& root, const std::string& link, const std::vector<std::string>& options) {
        dir_ = std::make_unique<ScratchDir>("cable");
        const std::string ready = *dir_ / "ready";
        std::vector<std::string> argv = {"python3", SourceDir() + "/tools/phonesim/phonesim.py", "--root", root,
                                         "--pty-link", link, "--ready-file", ready, "--log", *dir_ / "phonesim.log"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const std::string errPath = *dir_ / "stderr.txt";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(err, 1);
            ::dup2(err, 2);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (pid_ < 0) return "fork failed";
        for (int i = 0; i < 200; ++i) {
            const std::string text = ReadText(ready);
            if (!text.empty() && text.back() == '\n') return {};
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "phonesim ended at start: " + ReadText(errPath);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "phonesim did not get ready: " + ReadText(errPath);
    }

    // Ends phonesim by its PID; its pty goes with it.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 60 && ::waitpid(pid_, &status, WNOHANG) != pid_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (i == 59) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        pid_ = -1;
    }

    // What the phone refused (its strictness is part of every case), and its log.
    std::string Errors() const { return dir_ ? ReadText(*dir_ / "stderr.txt") : std::string(); }
    std::string Log() const { return dir_ ? ReadText(*dir_ / "phonesim.log") + Errors() : std::string(); }

private:
    int pid_ = -1;
    std::unique_ptr<ScratchDir> dir_;
};

// A COM number of the test prefix held for this test: a lock file per number
// keeps parallel test programs apart. The mapping is removed at the end.
class TComMapping {
public:
    ~TComMapping() {
        if (number_ != 0) {
            RunProcess({SourceDir() + "/tools/wine-com-map", "--remove", Name()}, "/", 120);
        }
        if (lock_ >= 0) ::close(lock_);
    }

    std::string Map(const std::string& target) {
        for (int n = 160; n < 200 && number_ == 0; ++n) {
            const std::string path = "/tmp/vantrel-e2e-com" + std::to_string(n) + ".lock";
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                lock_ = fd;
                number_ = n;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        if (number_ == 0) return "no free COM number";
        const ProcessResult r =
            RunProcess({SourceDir() + "/tools/wine-com-map", Name(), target}, "/", 120);
        if (r.exitCode != 0) return "wine-com-map failed: " + r.err;
        return {};
    }

    std::string Name() const { return "COM" + std::to_string(number_); }

private:
    int number_ = 0;
    int lock_ = -1;
};

// A CLI test over one maker's cable phone: a scratch phone root and local folder,
// the phone's pty link, and for the Windows CLI a COM number mapped to it.
class TCableCliTest : public ::testing::TestWithParam<CliKind> {
protected:
    // `cable` is phonesim's --cable maker, `phone` the CLI's --phone maker.
    TCableCliTest(std::string cable, std::string phone) : cable_(std::move(cable)), phoneMaker_(std::move(phone)) {}

    void SetUp() override {
        local_ = std::make_unique<ScratchDir>("local");
        phoneRoot_ = std::make_unique<ScratchDir>("phone");
        links_ = std::make_unique<ScratchDir>("links");
        ASSERT_FALSE(local_->Path().empty());
        link_ = *links_ / cable_;
        if (GetParam().windows) {
            mapping_ = std::make_unique<TComMapping>();
            ASSERT_EQ(mapping_->Map(link_), "");
            port_ = mapping_->Name();
        } else {
            port_ = link_;
        }
    }

    std::string StartPhone(const std::vector<std::string>& options = {}) {
        phone_ = std::make_unique<TCablePhone>();
        std::vector<std::string> all = {"--cable", cable_};
        all.insert(all.end(), options.begin(), options.end());
        return phone_->Start(phoneRoot_->Path(), link_, all);
    }

    ProcessResult Run(const std::vector<std::string>& commands, const char* timeoutSeconds, double limitSeconds) {
        std::vector<std::string> args = {"--serial", port_, "--phone", phoneMaker_, "--timeout", timeoutSeconds, "-v"};
        args.insert(args.end(), commands.begin(), commands.end());
        return RunCli(GetParam(), local_->Path(), args, limitSeconds);
    }

    std::string Phone(const std::string& path) const { return phoneRoot_->Path() + "/" + path; }
    std::string Local(const std::string& path) const { return local_->Path() + "/" + path; }

    std::string cable_;
    std::string phoneMaker_;
    std::unique_ptr<ScratchDir> local_;
    std::unique_ptr<ScratchDir> phoneRoot_;
    std::unique_ptr<ScratchDir> links_;
    std::unique_ptr<TComMapping> mapping_;
    std::unique_ptr<TCablePhone> phone_;
    std::string link_;
    std::string port_;
};

}  // namespace e2e
