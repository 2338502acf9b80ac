"""The journey harness: the real application on a private desktop, driven as a person does.
See tests/journeys/README.md."""

from .journey import Journey, main  # noqa: F401
from .service import Reply  # noqa: F401
from .speech import MICROPHONE, SYSTEM_AUDIO  # noqa: F401
