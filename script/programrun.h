// A program run's own copy of the program and where it stands in it: the car is sent the
// groups as they stood when the run started, whatever the operator edits or loads meanwhile.
// The drive controller owns the one run there is; the lists keep only what is being edited.
#pragma once

#include <memory>

#include "records.h"

class CProgramRun {
public:
    CProgramRun();
    ~CProgramRun();
    CProgramRun(CProgramRun&&) noexcept;
    CProgramRun& operator=(CProgramRun&&) noexcept;

    // Starts a run of `program` at slot `first` (0: from the start). False, and no run, when
    // there is nothing to send from there: no groups (whatever slot 0 still holds), `first`
    // past the last group, or a group there with no command to send.
    bool Start(const ProgramRecord& program, int first);
    // The group on the car was acknowledged: moves on to the next. False, and the run is
    // over, when none is left or the next holds no command to send.
    bool Advance();
    void End() { m_running = false; }

    bool Running() const { return m_running; }
    // Whether Advance would find a group to send.
    bool HasNext() const { return m_running && Sendable(m_index + 1); }
    // Whether Start(program, first) would find something to send.
    static bool Starts(const ProgramRecord& program, int first);
    // The slot being sent, 0-based; the last one sent once the run is over.
    int Index() const { return m_index; }
    // The groups the run was started with (a damaged count held to the 100 slots).
    int Groups() const { return m_groups; }
    // The frame of the group being sent.
    bool BuildFrame(ByteArray& frame) const;
    // "正在执行第 N 项：name", GBK, for the group being sent.
    GbkString Status() const;
    // The program as the run started it.
    const ProgramRecord& Program() const { return *m_program; }

private:
    bool Sendable(int index) const { return Sendable(*m_program, m_groups, index); }
    static bool Sendable(const ProgramRecord& program, int groups, int index);
    static int GroupsOf(const ProgramRecord& program);

    std::unique_ptr<ProgramRecord> m_program;  // 46 836 bytes: not on the caller's stack
    int m_groups = 0;
    int m_index = 0;
    bool m_running = false;
};
