#pragma once
// A step that may fail throws a Failure carrying a text a user can read, and a code for the few
// failures the program itself acts on (nothing branches on the text).
// Handlers choose one of three ways: ignore it, report it, or let it pass on.

#include "texts.h"

#include <exception>
#include <QString>
#include <utility>

class Failure : public std::exception {
public:
    enum class Code {
        Plain,            // reported as it is
        Stopped,          // a read nobody waits for any more gave up
        ChangedWhileRead, // the file changed while it was read: a fresh read may succeed
    };

    explicit Failure(QString description, Code code = Code::Plain)
        : text(std::move(description)), utf8(text.toUtf8()), kind(code)
    {}
    const QString &description() const noexcept { return text; }
    Code code() const noexcept { return kind; }
    const char *what() const noexcept override { return utf8.constData(); }

private:
    QString text;
    QByteArray utf8;
    Code kind;
};

// "Every step runs, failures ignored": wrap each step.
template <class Step>
bool ignoreFailure(Step &&step) noexcept
{
    try {
        step();
        return true;
    } catch (const Failure &) {
    } catch (const std::exception &) {
    } catch (...) {
        // Anything else thrown is a failed step too; letting it reach noexcept would end the program.
    }
    return false;
}

// Turns a standard exception (bad_alloc and the like) into a Failure with a readable text.
template <class Step>
void asFailure(Step &&step)
{
    try {
        step();
    } catch (const Failure &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw Failure(common::texts::outOfMemory);
    } catch (const std::exception &e) {
        throw Failure(QString::fromLocal8Bit(e.what()));
    }
}
