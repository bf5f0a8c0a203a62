#pragma once

namespace qirel_test
{
/** While one lives on a thread, JUCE assertions on that thread are counted instead of failing the
    test: for test code that hands JUCE hostile input on purpose, to learn whether JUCE objects. */
class ExpectedJuceAssertions
{
public:
    ExpectedJuceAssertions();
    ~ExpectedJuceAssertions();
    ExpectedJuceAssertions (const ExpectedJuceAssertions&) = delete;
    ExpectedJuceAssertions& operator= (const ExpectedJuceAssertions&) = delete;

    int count() const noexcept { return counted; }

private:
    int counted = 0;
    ExpectedJuceAssertions* outer = nullptr;
    friend void countExpectedJuceAssertion (ExpectedJuceAssertions&);
};
} // namespace qirel_test
