<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="settings.tab_general">
        <source>General</source>
        <translation>General</translation>
    </message>
    <message id="settings.tab_api">
        <source>API Keys</source>
        <translation>API Keys</translation>
    </message>
    <message id="settings.tab_shortcut">
        <source>Shortcut</source>
        <translation>Shortcut</translation>
    </message>
    <message id="settings.tab_audio">
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message id="settings.tab_prompt">
        <source>Prompt</source>
        <translation>Prompt</translation>
    </message>
    <message id="settings.tab_correction">
        <source>AI Correction</source>
        <translation>AI Correction</translation>
    </message>
    <message id="settings.tab_dictionary">
        <source>Dictionary</source>
        <translation>Dictionary</translation>
    </message>
    <message id="settings.tab_model">
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message id="settings.tab_engine">
        <source>Engine &amp; Language</source>
        <translation>Engine &amp; Language</translation>
    </message>
    <message id="general.launch_header">
        <source>Startup</source>
        <translation>Startup</translation>
    </message>
    <message id="general.launch_at_login">
        <source>Launch at login</source>
        <translation>Launch at login</translation>
    </message>
    <message id="general.mode_header">
        <source>Transcription mode</source>
        <translation>Transcription mode</translation>
    </message>
    <message id="general.mode_label">
        <source>Mode</source>
        <translation>Mode</translation>
    </message>
    <message id="general.mode_proxy_footer">
        <source>Your audio goes to the velory service, which transcribes it with Groq and Cloudflare Workers AI.</source>
        <translation>Your audio goes to the velory service, which transcribes it with Groq and Cloudflare Workers AI.</translation>
    </message>
    <message id="general.mode_proxy_own_key">
        <source>If the service fails, your own Groq key is used: the audio then goes to Groq directly.</source>
        <translation>If the service fails, your own Groq key is used: the audio then goes to Groq directly.</translation>
    </message>
    <message id="general.mode_proxy_own_keys">
        <source>If the service fails, your own Groq key is used, then your OpenAI key: the audio then goes to Groq or OpenAI directly.</source>
        <translation>If the service fails, your own Groq key is used, then your OpenAI key: the audio then goes to Groq or OpenAI directly.</translation>
    </message>
    <message id="general.mode_cloud_footer">
        <source>Your audio goes to Groq with your own API key.</source>
        <translation>Your audio goes to Groq with your own API key.</translation>
    </message>
    <message id="general.mode_cloud_openai">
        <source>If Groq fails, the audio goes to OpenAI with your OpenAI key.</source>
        <translation>If Groq fails, the audio goes to OpenAI with your OpenAI key.</translation>
    </message>
    <message id="general.mode_local_footer">
        <source>Your audio is transcribed on this computer and never leaves it.</source>
        <translation>Your audio is transcribed on this computer and never leaves it.</translation>
    </message>
    <message id="general.mode_offline_on">
        <source>Without a network connection, the on-device model transcribes instead.</source>
        <translation>Without a network connection, the on-device model transcribes instead.</translation>
    </message>
    <message id="general.mode_offline_off">
        <source>Without a network connection, nothing is transcribed.</source>
        <translation>Without a network connection, nothing is transcribed.</translation>
    </message>
    <message id="general.mode_correction_proxy">
        <source>AI correction sends the transcript to the velory service and Groq.</source>
        <translation>AI correction sends the transcript to the velory service and Groq.</translation>
    </message>
    <message id="general.mode_correction_groq">
        <source>AI correction sends the transcript to Groq.</source>
        <translation>AI correction sends the transcript to Groq.</translation>
    </message>
    <message id="general.language_header">
        <source>Dictation language</source>
        <translation>Dictation language</translation>
    </message>
    <message id="general.language_picker">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="general.language_follow_keyboard">
        <source>Follow the keyboard's input language</source>
        <translation>Follow the keyboard's input language</translation>
    </message>
    <message id="general.language_footer">
        <source>Automatic detection works for most speech; a fixed language is more accurate for short phrases.</source>
        <translation>Automatic detection works for most speech; a fixed language is more accurate for short phrases.</translation>
    </message>
    <message id="general.language_auto">
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message id="general.model_header">
        <source>Cloud model</source>
        <translation>Cloud model</translation>
    </message>
    <message id="general.model_picker">
        <source>Whisper model</source>
        <translation>Whisper model</translation>
    </message>
    <message id="whisper-large-v3-turbo">
        <source>whisper-large-v3-turbo</source>
        <translation>whisper-large-v3-turbo</translation>
    </message>
    <message id="whisper-large-v3">
        <source>whisper-large-v3</source>
        <translation>whisper-large-v3</translation>
    </message>
    <message id="general.stats_header">
        <source>Usage</source>
        <translation>Usage</translation>
    </message>
    <message id="general.stats_today">
        <source>Today</source>
        <translation>Today</translation>
    </message>
    <message id="general.stats_7days">
        <source>Last 7 days</source>
        <translation>Last 7 days</translation>
    </message>
    <message id="general.stats_30days">
        <source>Last 30 days</source>
        <translation>Last 30 days</translation>
    </message>
    <message id="general.stats_value %d%@" numerus="yes">
        <source>%n times · %@</source>
        <translation>
            <numerusform>%n time · %@</numerusform>
            <numerusform>%n times · %@</numerusform>
        </translation>
    </message>
    <message id="general.app_info_header">
        <source>About</source>
        <translation>About</translation>
    </message>
    <message id="general.version_label">
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message id="legal.terms">
        <source>Terms of Use</source>
        <translation>Terms of Use</translation>
    </message>
    <message id="legal.privacy">
        <source>Privacy Policy</source>
        <translation>Privacy Policy</translation>
    </message>
    <message id="legal.refund">
        <source>Refund Policy</source>
        <translation>Refund Policy</translation>
    </message>
    <message id="legal.tokushoho">
        <source>Notice on Commercial Transactions</source>
        <translation>Notice on Commercial Transactions</translation>
    </message>
    <message id="legal.oss_licenses">
        <source>Third-Party Licences</source>
        <translation>Third-Party Licences</translation>
    </message>
    <message id="legal.close">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="api.local_mode_active">
        <source>On-device transcription is active.</source>
        <translation>On-device transcription is active.</translation>
    </message>
    <message id="api.local_mode_footer">
        <source>No API key is needed in this mode.</source>
        <translation>No API key is needed in this mode.</translation>
    </message>
    <message id="api.groq_key_header">
        <source>Groq API key</source>
        <translation>Groq API key</translation>
    </message>
    <message id="api.groq_console_hint">
        <source>Create a key in the Groq console (console.groq.com).</source>
        <translation>Create a key in the Groq console (console.groq.com).</translation>
    </message>
    <message id="api.openai_key_header">
        <source>OpenAI API key (optional)</source>
        <translation>OpenAI API key (optional)</translation>
    </message>
    <message id="api.openai_fallback_hint">
        <source>Used only when Groq cannot transcribe.</source>
        <translation>Used only when Groq cannot transcribe.</translation>
    </message>
    <message id="gsk_...">
        <source>gsk_…</source>
        <translation>gsk_…</translation>
    </message>
    <message id="sk-...">
        <source>sk-…</source>
        <translation>sk-…</translation>
    </message>
    <message id="api.save">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="api.key_holds_mask">
        <source>The key contains “•”, a character no key has. Paste the whole key again.</source>
        <translation>The key contains “•”, a character no key has. Paste the whole key again.</translation>
    </message>
    <message id="api.status_saved">
        <source>Saved</source>
        <translation>Saved</translation>
    </message>
    <message id="api.status_configured">
        <source>Configured</source>
        <translation>Configured</translation>
    </message>
    <message id="api.status_not_configured">
        <source>Not configured</source>
        <translation>Not configured</translation>
    </message>
    <message id="api.openai_not_configured">
        <source>Not configured (optional)</source>
        <translation>Not configured (optional)</translation>
    </message>
    <message id="api.proxy_footer">
        <source>The velory service needs your service key. Your own API keys are not used in this mode unless the service fails.</source>
        <translation>The velory service needs your service key. Your own API keys are not used in this mode unless the service fails.</translation>
    </message>
    <message id="api.service_key_header">
        <source>Service key</source>
        <translation>Service key</translation>
    </message>
    <message id="api.service_key_entry_header">
        <source>Enter a service key</source>
        <translation>Enter a service key</translation>
    </message>
    <message id="api.service_key_placeholder">
        <source>Service key</source>
        <translation>Service key</translation>
    </message>
    <message id="api.service_key_stored">
        <source>A service key is stored.</source>
        <translation>A service key is stored.</translation>
    </message>
    <message id="api.service_key_missing">
        <source>No service key is stored.</source>
        <translation>No service key is stored.</translation>
    </message>
    <message id="correction.enable">
        <source>Correct dictated text with AI</source>
        <translation>Correct dictated text with AI</translation>
    </message>
    <message id="correction.footer">
        <source>Correction fixes punctuation, filler words and obvious mistakes after each dictation.</source>
        <translation>Correction fixes punctuation, filler words and obvious mistakes after each dictation.</translation>
    </message>
    <message id="correction.engine_header">
        <source>Engine</source>
        <translation>Engine</translation>
    </message>
    <message id="correction.model_header">
        <source>Language model</source>
        <translation>Language model</translation>
    </message>
    <message id="correction.model_download">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="correction.model_delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="correction.model_footer">
        <source>Runs on this computer with llama.cpp; your text does not leave it.</source>
        <translation>Runs on this computer with llama.cpp; your text does not leave it.</translation>
    </message>
    <message id="correction.model_folder %@">
        <source>Kept in %@.</source>
        <translation>Kept in %@.</translation>
    </message>
    <message id="correction.engine_footer">
        <source>The cloud engine sends the text to Groq; the on-device engine keeps it on this computer.</source>
        <translation>The cloud engine sends the text to Groq; the on-device engine keeps it on this computer.</translation>
    </message>
    <message id="correction.engine_cloud">
        <source>Cloud (Groq)</source>
        <translation>Cloud (Groq)</translation>
    </message>
    <message id="correction.engine_ondevice">
        <source>On-device</source>
        <translation>On-device</translation>
    </message>
    <message id="correction.mode_header">
        <source>Correction mode</source>
        <translation>Correction mode</translation>
    </message>
    <message id="correction.mode_cleanup">
        <source>Clean up</source>
        <translation>Clean up</translation>
    </message>
    <message id="correction.mode_formal">
        <source>Formal</source>
        <translation>Formal</translation>
    </message>
    <message id="correction.mode_bullets">
        <source>Bullet points</source>
        <translation>Bullet points</translation>
    </message>
    <message id="correction.mode_translate">
        <source>Translate</source>
        <translation>Translate</translation>
    </message>
    <message id="correction.mode_custom">
        <source>Custom</source>
        <translation>Custom</translation>
    </message>
    <message id="correction.custom_header">
        <source>Custom instruction</source>
        <translation>Custom instruction</translation>
    </message>
    <message id="correction.custom_footer">
        <source>Used when the Custom mode is chosen.</source>
        <translation>Used when the Custom mode is chosen.</translation>
    </message>
    <message id="correction.custom_placeholder">
        <source>Describe how the text should be corrected…</source>
        <translation>Describe how the text should be corrected…</translation>
    </message>
    <message id="correction.ondevice_requires_macos26">
        <source>On-device correction needs a language model on this computer, and this desktop has none.</source>
        <translation>On-device correction needs a language model on this computer, and this desktop has none.</translation>
    </message>
    <message id="correction.ondevice_not_eligible">
        <source>This computer cannot run the on-device language model: it needs an x86-64 processor with AVX2, FMA and F16C and the model's memory.</source>
        <translation>This computer cannot run the on-device language model: it needs an x86-64 processor with AVX2, FMA and F16C and the model's memory.</translation>
    </message>
    <message id="correction.ondevice_not_enabled">
        <source>The on-device language model is switched off.</source>
        <translation>The on-device language model is switched off.</translation>
    </message>
    <message id="correction.ondevice_not_ready">
        <source>Download the language model below to correct on this computer; once downloaded it loads on first use.</source>
        <translation>Download the language model below to correct on this computer; once downloaded it loads on first use.</translation>
    </message>
    <message id="correction.ondevice_unavailable">
        <source>The on-device language model is not available.</source>
        <translation>The on-device language model is not available.</translation>
    </message>
    <message id="correction.needs_groq_key">
        <source>Cloud correction needs a Groq API key. Add one in the API Keys tab.</source>
        <translation>Cloud correction needs a Groq API key. Add one in the API Keys tab.</translation>
    </message>
    <message id="correction.needs_service_key">
        <source>Cloud correction needs your service key. Add it in the API Keys tab.</source>
        <translation>Cloud correction needs your service key. Add it in the API Keys tab.</translation>
    </message>
    <message id="general.mode_offline_needs_model">
        <source>Without a network connection the on-device model would transcribe instead, but no model is downloaded yet: download one first.</source>
        <translation>Without a network connection the on-device model would transcribe instead, but no model is downloaded yet: download one first.</translation>
    </message>
    <message id="general.open_model_tab">
        <source>Download a Model…</source>
        <translation>Download a Model…</translation>
    </message>
</context>
</TS>
