// Shown when the program is built without the page's sources.
const root = document.getElementById('root');
root.textContent = 'Ovlen Hub';
