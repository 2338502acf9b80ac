<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="meeting.title">
        <source>Meeting</source>
        <translation>Meeting</translation>
    </message>
    <message id="meeting.start">
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message id="meeting.stop">
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message id="meeting.pause">
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message id="meeting.resume">
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message id="meeting.export">
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message id="meeting.finish_now">
        <source>Finish now</source>
        <translation>Finish now</translation>
    </message>
    <message id="meeting.preparing">
        <source>Preparing…</source>
        <translation>Preparing…</translation>
    </message>
    <message id="meeting.stopping">
        <source>Finishing…</source>
        <translation>Finishing…</translation>
    </message>
    <message id="meeting.stopping_remaining %lld" numerus="yes">
        <source>Transcribing the last %n chunks…</source>
        <translation>
            <numerusform>Transcribing the last chunk…</numerusform>
            <numerusform>Transcribing the last %n chunks…</numerusform>
        </translation>
    </message>
    <message id="meeting.speaker_you">
        <source>You</source>
        <translation>You</translation>
    </message>
    <message id="meeting.speaker_remote">
        <source>Remote</source>
        <translation>Remote</translation>
    </message>
    <message id="meeting.recording_indicator">
        <source>REC</source>
        <translation>REC</translation>
    </message>
    <message id="meeting.paused">
        <source>Paused</source>
        <translation>Paused</translation>
    </message>
    <message id="meeting.transcribing">
        <source>Transcribing…</source>
        <translation>Transcribing…</translation>
    </message>
    <message id="meeting.empty_state">
        <source>Press Start to record your microphone and the computer's audio.
The transcript appears here as the meeting goes on.</source>
        <translation>Press Start to record your microphone and the computer's audio.
The transcript appears here as the meeting goes on.</translation>
    </message>
    <message id="meeting.save_error">
        <source>The meeting could not be saved.</source>
        <translation>The meeting could not be saved.</translation>
    </message>
    <message id="meeting.consent_title">
        <source>Recording a meeting</source>
        <translation>Recording a meeting</translation>
    </message>
    <message id="meeting.consent_message">
        <source>velory records your microphone and all audio your computer plays, and sends it for transcription. Make sure everyone in the meeting agrees to being recorded.</source>
        <translation>velory records your microphone and all audio your computer plays, and sends it for transcription. Make sure everyone in the meeting agrees to being recorded.</translation>
    </message>
    <message id="meeting.consent_confirm">
        <source>I Understand, Start</source>
        <translation>I Understand, Start</translation>
    </message>
    <message id="common.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="correction.correct_and_save">
        <source>Correct &amp; Save</source>
        <translation>Correct &amp; Save</translation>
    </message>
    <message id="correction.correcting">
        <source>Correcting…</source>
        <translation>Correcting…</translation>
    </message>
    <message id="engine.whisper">
        <source>Whisper (chunked)</source>
        <translation>Whisper (chunked)</translation>
    </message>
    <message id="engine.requires_macos26">
        <source>not available on this desktop</source>
        <translation>not available on this desktop</translation>
    </message>
    <message id="engine.asset_not_installed">
        <source>speech model not installed</source>
        <translation>speech model not installed</translation>
    </message>
    <message id="engine.offline_no_model">
        <source>offline and no local model</source>
        <translation>offline and no local model</translation>
    </message>
    <message id="engine.language_auto">
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message id="error.local_model_not_ready">
        <source>The local model is not ready. Download it in Settings, or choose another transcription mode.</source>
        <translation>The local model is not ready. Download it in Settings, or choose another transcription mode.</translation>
    </message>
    <message id="error.screen_permission_required">
        <source>velory may not record the computer's audio. Allow it, then start again.</source>
        <translation>velory may not record the computer's audio. Allow it, then start again.</translation>
    </message>
    <message id="export.plain_text_filter">
        <source>Plain text (*.txt)</source>
        <translation>Plain text (*.txt)</translation>
    </message>
    <message id="meeting.saved_without_speakers_model">
        <source>The meeting was saved without speaker labels: the voice model that tells speakers apart could not be loaded.</source>
        <translation>The meeting was saved without speaker labels: the voice model that tells speakers apart could not be loaded.</translation>
    </message>
    <message id="meeting.saved_without_speakers_failed">
        <source>The meeting was saved without speaker labels: telling the speakers apart failed.</source>
        <translation>The meeting was saved without speaker labels: telling the speakers apart failed.</translation>
    </message>
</context>
</TS>
