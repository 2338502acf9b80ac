<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="setup.welcome_subtitle">
        <source>Speak, and your words are typed where you are working.</source>
        <translation>Speak, and your words are typed where you are working.</translation>
    </message>
    <message id="setup.mode_local">
        <source>On device</source>
        <translation>On device</translation>
    </message>
    <message id="setup.mode_proxy">
        <source>velory service</source>
        <translation>velory service</translation>
    </message>
    <message id="setup.mode_cloud">
        <source>Own API key</source>
        <translation>Own API key</translation>
    </message>
    <message id="setup.mode_local_hint">
        <source>Whisper runs on this computer. Nothing leaves it, and no key is needed; the model is downloaded once.</source>
        <translation>Whisper runs on this computer. Nothing leaves it, and no key is needed; the model is downloaded once.</translation>
    </message>
    <message id="setup.mode_proxy_hint">
        <source>Transcription runs on the velory service with your service key. Fast, and nothing to set up but the key.</source>
        <translation>Transcription runs on the velory service with your service key. Fast, and nothing to set up but the key.</translation>
    </message>
    <message id="setup.mode_cloud_hint">
        <source>Transcription runs on Groq with your own API key; an OpenAI key can back it up.</source>
        <translation>Transcription runs on Groq with your own API key; an OpenAI key can back it up.</translation>
    </message>
    <message id="setup.mic_title">
        <source>Microphone</source>
        <translation>Microphone</translation>
    </message>
    <message id="setup.mic_description">
        <source>velory records only while you hold the dictation key.</source>
        <translation>velory records only while you hold the dictation key.</translation>
    </message>
    <message id="setup.grant_permission">
        <source>Allow microphone</source>
        <translation>Allow microphone</translation>
    </message>
    <message id="setup.accessibility_title">
        <source>Keyboard access</source>
        <translation>Keyboard access</translation>
    </message>
    <message id="setup.accessibility_description">
        <source>To type the transcript into other applications, velory sends keystrokes to them. Allow keyboard access in your desktop's settings.</source>
        <translation>To type the transcript into other applications, velory sends keystrokes to them. Allow keyboard access in your desktop's settings.</translation>
    </message>
    <message id="setup.open_system_settings">
        <source>Open settings</source>
        <translation>Open settings</translation>
    </message>
    <message id="setup.restart_hint">
        <source>If velory still is not allowed after you granted access, quit and start it again.</source>
        <translation>If velory still is not allowed after you granted access, quit and start it again.</translation>
    </message>
    <message id="setup.configured">
        <source>Configured</source>
        <translation>Configured</translation>
    </message>
    <message id="setup.api_key_title">
        <source>API key</source>
        <translation>API key</translation>
    </message>
    <message id="setup.api_key_description">
        <source>Transcription in this mode uses your own Groq API key. An OpenAI key is optional and used when Groq fails.</source>
        <translation>Transcription in this mode uses your own Groq API key. An OpenAI key is optional and used when Groq fails.</translation>
    </message>
    <message id="setup.api_key_label">
        <source>Groq API key</source>
        <translation>Groq API key</translation>
    </message>
    <message id="setup.openai_key_label">
        <source>OpenAI API key (optional)</source>
        <translation>OpenAI API key (optional)</translation>
    </message>
    <message id="setup.save">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="setup.get_api_key">
        <source>Get a Groq API key</source>
        <translation>Get a Groq API key</translation>
    </message>
    <message id="setup.service_key_title">
        <source>Service key</source>
        <translation>Service key</translation>
    </message>
    <message id="setup.service_key_description">
        <source>The velory service transcribes with your service key. Enter the key you received.</source>
        <translation>The velory service transcribes with your service key. Enter the key you received.</translation>
    </message>
    <message id="setup.model_title">
        <source>On-device model</source>
        <translation>On-device model</translation>
    </message>
    <message id="setup.model_description">
        <source>Optional: with a model on this computer, dictations that fail on the network are transcribed here instead.</source>
        <translation>Optional: with a model on this computer, dictations that fail on the network are transcribed here instead.</translation>
    </message>
    <message id="setup.model_description_local">
        <source>Choose the Whisper model that runs on this computer and download it.</source>
        <translation>Choose the Whisper model that runs on this computer and download it.</translation>
    </message>
    <message id="setup.model_recommend">
        <source>Large V3 Turbo gives the best results; Small is quicker on older computers.</source>
        <translation>Large V3 Turbo gives the best results; Small is quicker on older computers.</translation>
    </message>
    <message id="model.download">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="model.downloading">
        <source>Downloading…</source>
        <translation>Downloading…</translation>
    </message>
    <message id="setup.model_required_hint">
        <source>On-device mode needs a downloaded model before setup can be finished.</source>
        <translation>On-device mode needs a downloaded model before setup can be finished.</translation>
    </message>
    <message id="setup.model_skip_hint">
        <source>You can skip this step and download a model later in Settings.</source>
        <translation>You can skip this step and download a model later in Settings.</translation>
    </message>
    <message id="setup.hint_model_settings">
        <source>Models can be downloaded, switched and deleted later in Settings → Model.</source>
        <translation>Models can be downloaded, switched and deleted later in Settings → Model.</translation>
    </message>
    <message id="setup.hint_language_assets">
        <source>Translation languages for live sessions are installed in Settings → Engine.</source>
        <translation>Translation languages for live sessions are installed in Settings → Engine.</translation>
    </message>
    <message id="setup.hint_apple_intelligence">
        <source>AI correction can run on the on-device language model; choose it in Settings → AI Correction.</source>
        <translation>AI correction can run on the on-device language model; choose it in Settings → AI Correction.</translation>
    </message>
    <message id="setup.back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="setup.start">
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message id="setup.next">
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message id="setup.done">
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message id="setup.push_to_talk_wayland_portal">
        <source>In this Wayland session push-to-talk is a shortcut your desktop binds for velory: record one under Settings → Shortcut and confirm it when your desktop asks.</source>
        <translation>In this Wayland session push-to-talk is a shortcut your desktop binds for velory: record one under Settings → Shortcut and confirm it when your desktop asks.</translation>
    </message>
    <message id="setup.push_to_talk_wayland_command">
        <source>In this Wayland session velory cannot watch the right Super key, and your desktop offers applications no global shortcuts. Bind a key in your compositor to velory's push-to-talk command; Settings → Shortcut shows the lines.</source>
        <translation>In this Wayland session velory cannot watch the right Super key, and your desktop offers applications no global shortcuts. Bind a key in your compositor to velory's push-to-talk command; Settings → Shortcut shows the lines.</translation>
    </message>
</context>
</TS>
