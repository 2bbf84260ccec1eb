// The shared `link` stylesheet as a chunk of its own: the build emits it as one CSS file that the
// settings and terms pages link.
import './link.css';
