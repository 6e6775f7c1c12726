import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/fonts.css';
import './styles/base.css';
import './styles/cards.css';
import './styles/rack.css';
import { HubApp } from './app/HubApp.jsx';

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <HubApp />
  </StrictMode>,
);
