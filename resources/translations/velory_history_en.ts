<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="history.tab.transcript">
        <source>Dictation</source>
        <translation>Dictation</translation>
    </message>
    <message id="history.tab.meeting">
        <source>Meetings</source>
        <translation>Meetings</translation>
    </message>
    <message id="history.tab.monologue">
        <source>Monologues</source>
        <translation>Monologues</translation>
    </message>
    <message id="history.search_placeholder">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="history.delete_all_tooltip">
        <source>Delete all</source>
        <translation>Delete all</translation>
    </message>
    <message id="history.empty">
        <source>No transcripts yet</source>
        <translation>No transcripts yet</translation>
    </message>
    <message id="history.search_empty">
        <source>No results</source>
        <translation>No results</translation>
    </message>
    <message id="history.meeting_empty">
        <source>No meetings yet</source>
        <translation>No meetings yet</translation>
    </message>
    <message id="history.monologue_empty">
        <source>No monologues yet</source>
        <translation>No monologues yet</translation>
    </message>
    <message id="history.delete_all_title">
        <source>Delete everything in this tab?</source>
        <translation>Delete everything in this tab?</translation>
    </message>
    <message id="history.delete_all_message">
        <source>Every item of this tab is deleted, including those the search hides. This cannot be undone.</source>
        <translation>Every item of this tab is deleted, including those the search hides. This cannot be undone.</translation>
    </message>
    <message id="history.delete_button">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="history.cancel_button">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="history.delete_session_title">
        <source>Delete this session?</source>
        <translation>Delete this session?</translation>
    </message>
    <message id="history.delete_session_message %@">
        <source>“%@” and all its segments will be deleted. This cannot be undone.</source>
        <translation>“%@” and all its segments will be deleted. This cannot be undone.</translation>
    </message>
    <message id="history.copy_all_text">
        <source>Copy all text</source>
        <translation>Copy all text</translation>
    </message>
    <message id="meeting.segment_count %lld" numerus="yes">
        <source>%n segments</source>
        <translation>
            <numerusform>%n segment</numerusform>
            <numerusform>%n segments</numerusform>
        </translation>
    </message>
    <message id="meeting.load_error">
        <source>The sessions could not be loaded.</source>
        <translation>The sessions could not be loaded.</translation>
    </message>
    <message id="meeting.untitled">
        <source>Untitled</source>
        <translation>Untitled</translation>
    </message>
    <message id="meeting.select_session">
        <source>Select a session</source>
        <translation>Select a session</translation>
    </message>
</context>
</TS>
