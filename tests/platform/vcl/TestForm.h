// An empty form of the wizard's size, for tests that need real windows to work on.
#pragma once

#include "platform/vcl/Forms.h"

namespace kc::test {

class TestForm : public kc::vcl::Form {
public:
    explicit TestForm(kc::vcl::Component* owner)
        : Form(owner, "TestForm", L"TKcTestForm", kc::vcl::BorderStyle::Single)
    {
        SetClientSize(498, 362);
    }
};

} // namespace kc::test
