#pragma once
#include "resources/LangTable.h"

#include <span>

// Texts the desktop app adds to the language table: its status line, the question asked before
// quitting while something runs, the parameter dialog's input checks, and the degree sign.
// Same entry form as the language table; ids from kAppTextFirst on, so they never meet the
// table's own ids. CLangText looks them up like any other id.
enum EAppText : int32_t {
    kAppTextFirst = 400,
    kTextDegreeCelsius = 400, // the sign after temperatures, UTF-8 in both languages
    kTextNoController = 401,  // the state line while no controller answers
    kTextStatusLink = 402,    // "Link: %s"
    kTextStatusController = 403,
    kTextStatusNoLink = 404, // "No link: %s" (the reason)
    kTextLinkDongle = 405,
    kTextLinkSerialPort = 406, // "serial %s" (the port path)
    kTextLinkSerialSearch = 407,
    kTextLinkTcp = 408,    // "TCP %s:%d"
    kTextNoAnswerOn = 409, // "nothing answers on %s" (the links searched)
    kTextControllerNoAnswer = 410,
    kTextCloseTitle = 411,
    kTextCloseQuestion = 412, // "%s" = the activities, one per line
    kTextActivityEngineControl = 413,
    kTextActivityBenchTest = 414,
    kTextActivityPumpDrive = 415,
    kTextNotANumber = 416, // "%1": the label, "%2": the text typed
    kTextOutOfRange = 417, // "%1": the label, "%2": the value, "%3": the range
    kTextLinkOff = 418,    // no link enabled at all
    kTextActivityBatchTest = 419,
    kTextDownloadInterrupted = 420, // after the record count of a download that did not end whole

    // Downloads, lossy links and partial logs: 430..449.

    // Engine control and firmware upgrade safety: 450..489.


    // Unsaved logs, the bench page and the demo: 490..519.
    kTextUnsavedTitle = 490,
    kTextUnsavedQuestion = 491, // "%d" = the records not in any file
    kTextUnsavedSave = 492,
    kTextUnsavedDiscard = 493,
    kTextUnsavedCancel = 494,
    kTextDownloadPaused = 495, // the records tab's notice after an engine start ended a download
    kTextLoadFailed = 496,     // "%s" = the reason
    kTextBenchEngineRunning = 497,
    kTextBenchTestElsewhere = 498, // a test runs on the controller that this page did not start

    // Captions, units and texts in both languages: 520..699.

    // Set-up, help and messages: 700..719.

    // Snapshot checks, secrets and counted rows: 720..739.

    // Log analysis (time axis, events, statistics, comparison): 740..799.


    // Live recording and exports: 800..839.

    // Automatic snapshots and history: 840..879.

    // Menus, shortcuts, tooltips and palettes: 880..999.

    // Flight reports: 1000..1039.

};

// Every entry of the app's texts; its length is the array's, so a new entry needs no count.
extern const std::span<const SLangEntry> kAppLangTable;
