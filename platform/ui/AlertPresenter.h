// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// A shown alert; `dismiss` takes it off the screen (again: nothing).
class Alert {
public:
    virtual ~Alert() = default;
    virtual void dismiss() = 0;
};

// Shows alerts without buttons over the application's window. Main thread only.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual std::shared_ptr<Alert> show(const std::string& title, const std::string& message) = 0;
};

// Test double: records each alert and whether it was dismissed.
class FakeAlertPresenter final : public AlertPresenter {
public:
    struct Shown final : Alert {
        std::string title;
        std::string message;
        bool dismissed { false };
        void dismiss() override { dismissed = true; }
    };
    std::vector<std::shared_ptr<Shown>> alerts;

    std::shared_ptr<Alert> show(const std::string& title, const std::string& message) override
    {
        auto alert = std::make_shared<Shown>();
        alert->title = title;
        alert->message = message;
        alerts.push_back(alert);
        return alert;
    }
};

} // namespace platform
