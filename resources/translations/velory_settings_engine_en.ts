<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="preset.bilingual">
        <source>Bilingual (Japanese and English)</source>
        <translation>Bilingual (Japanese and English)</translation>
    </message>
    <message id="preset.japanese_formal">
        <source>Japanese, formal</source>
        <translation>Japanese, formal</translation>
    </message>
    <message id="preset.japanese_casual">
        <source>Japanese, casual</source>
        <translation>Japanese, casual</translation>
    </message>
    <message id="preset.japanese_technical">
        <source>Japanese, technical</source>
        <translation>Japanese, technical</translation>
    </message>
    <message id="preset.english">
        <source>English</source>
        <translation>English</translation>
    </message>
    <message id="preset.custom">
        <source>Custom</source>
        <translation>Custom</translation>
    </message>
    <message id="prompt.preset_header">
        <source>Prompt preset</source>
        <translation>Prompt preset</translation>
    </message>
    <message id="prompt.text_header">
        <source>Custom prompt</source>
        <translation>Custom prompt</translation>
    </message>
    <message id="prompt.text_footer">
        <source>Sent with every transcription to set its style, script and vocabulary. Only the custom preset uses this text.</source>
        <translation>Sent with every transcription to set its style, script and vocabulary. Only the custom preset uses this text.</translation>
    </message>
    <message id="prompt.custom_placeholder">
        <source>Write a sample sentence in the style you want…</source>
        <translation>Write a sample sentence in the style you want…</translation>
    </message>
    <message id="prompt.current_label">
        <source>Current prompt</source>
        <translation>Current prompt</translation>
    </message>
    <message id="prompt.token_count %d" numerus="yes">
        <source>about %n tokens</source>
        <translation>
            <numerusform>about %n token</numerusform>
            <numerusform>about %n tokens</numerusform>
        </translation>
    </message>
    <message id="prompt.preview_header">
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message id="engine_settings.apple_header">
        <source>Speech models for live transcription</source>
        <translation>Speech models for live transcription</translation>
    </message>
    <message id="engine_settings.apple_unavailable">
        <source>This desktop has no on-device live speech recogniser, so there are no speech models to manage.</source>
        <translation>This desktop has no on-device live speech recogniser, so there are no speech models to manage.</translation>
    </message>
    <message id="engine_settings.apple_footer">
        <source>Live transcription of meetings and monologues on this computer needs the speech model of the language spoken.</source>
        <translation>Live transcription of meetings and monologues on this computer needs the speech model of the language spoken.</translation>
    </message>
    <message id="engine_settings.translation_header">
        <source>Translation language packs</source>
        <translation>Translation language packs</translation>
    </message>
    <message id="engine_settings.translation_unavailable">
        <source>This desktop has no on-device translation engine, so live translation is not available.</source>
        <translation>This desktop has no on-device translation engine, so live translation is not available.</translation>
    </message>
    <message id="engine_settings.translation_footer">
        <source>Live translation from Japanese into a language needs that language's pack.</source>
        <translation>Live translation from Japanese into a language needs that language's pack.</translation>
    </message>
    <message id="asset.ready">
        <source>Installed</source>
        <translation>Installed</translation>
    </message>
    <message id="asset.downloading">
        <source>Downloading…</source>
        <translation>Downloading…</translation>
    </message>
    <message id="asset.download_required">
        <source>Not installed</source>
        <translation>Not installed</translation>
    </message>
    <message id="asset.unavailable">
        <source>Unavailable</source>
        <translation>Unavailable</translation>
    </message>
    <message id="asset.download">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="asset.download_failed %1">
        <source>Download failed: %1</source>
        <translation>Download failed: %1</translation>
    </message>
</context>
</TS>
